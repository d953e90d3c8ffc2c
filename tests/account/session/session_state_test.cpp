// The session record, its predicates and the panel record mapping.

#include "account/session/board_user_auth_provider.h"
#include "account/session/user_auth_state.h"
#include "boardsdk/board_auth_events.h"
#include "session_notifier_fixture.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::account;

TEST(SessionState, PredicatesOverTheRecords)
{
    UserAuthState signedOut;
    signedOut.errorMessage = kPartialLogin;
    EXPECT_FALSE(isAccountDataLoadFailed(signedOut));
    EXPECT_TRUE(isAccountDataLoadFailed(signedOut.copyWith([](UserAuthState& s) { s.isAuthenticated = true; })));

    EXPECT_TRUE(shouldClearPartialLogin(kPartialLogin, true, true));
    EXPECT_FALSE(shouldClearPartialLogin(kPartialLogin, true, false));
    EXPECT_FALSE(shouldClearPartialLogin(kPartialLogin, false, true));
    EXPECT_FALSE(shouldClearPartialLogin(std::nullopt, true, true));

    const QString a = QStringLiteral("https://s.example/api/v1/client/subscribe?token=aaaa");
    const QString b = QStringLiteral("https://s.example/api/v1/client/subscribe?token=bbbb");
    const QString hexA = QStringLiteral("https://s.example/s/0123456789abcdef0123");
    const QString hexB = QStringLiteral("https://s.example/s/0123456789abcdef9999");
    EXPECT_TRUE(subscriptionResetDetected(b, {}, a, std::nullopt));
    EXPECT_TRUE(subscriptionResetDetected(hexB, {}, hexA, QString()));
    EXPECT_FALSE(subscriptionResetDetected(b, {}, QString(), std::nullopt));
    EXPECT_FALSE(subscriptionResetDetected(a, {}, a, std::nullopt));
    EXPECT_TRUE(subscriptionResetDetected(a, QStringLiteral("u2"), a, QStringLiteral("u1")));
    EXPECT_FALSE(subscriptionResetDetected(b, QStringLiteral("u1"), a, QStringLiteral("u1")));
    EXPECT_FALSE(subscriptionResetDetected(QStringLiteral("https://s.example/short"), {}, b, std::nullopt));

    DomainSubscription s;
    s.planId = 3;
    s.transferLimit = 0;
    s.uploadedBytes = 500;
    EXPECT_FALSE(subscriptionUnusable(s));
    s.transferLimit = 100;
    s.downloadedBytes = 100;
    EXPECT_TRUE(subscriptionUnusable(s));
    s.transferLimit = 1000;
    EXPECT_FALSE(subscriptionUnusable(s));
    s.planId = 0;
    EXPECT_TRUE(subscriptionUnusable(s));
    EXPECT_TRUE(subscriptionUnusable(std::nullopt));
}

TEST(SessionState, PanelRecordsMapIntoTheAccountRecords)
{
    boardsdk::UserModel user;
    user.email = QStringLiteral("e@x.io");
    user.transferEnable = 1.5e10;
    user.balance = 1234;
    user.expiredAt = DateTime::fromMicrosecondsSinceEpoch(0, false);
    user.lastLoginAt = DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'000LL, false);
    const DomainUser mapped = mapUser(user);
    EXPECT_EQ(mapped.transferLimit, 15'000'000'000LL);
    EXPECT_EQ(mapped.balanceInCents, 1234);
    EXPECT_EQ(mapped.expiredAt, std::nullopt);
    EXPECT_EQ(mapped.lastLoginAt, user.lastLoginAt);
    EXPECT_EQ(mapped.uploadedBytes, 0);
    EXPECT_EQ(mapped.metadata, Json::object());

    boardsdk::SubscriptionModel subscription;
    subscription.expiredAt = DateTime::fromMicrosecondsSinceEpoch(0, true);
    subscription.plan = boardsdk::SubscriptionPlanModel { QStringLiteral("Gold"), 1, {}, {}, {}, {} };
    DomainSubscription s = mapSubscription(subscription);
    EXPECT_EQ(s.expiredAt, std::nullopt);
    EXPECT_EQ(s.planName, QStringLiteral("Gold"));
    EXPECT_EQ(s.planId, 0);
    EXPECT_FALSE(s.hasUsageData);
    subscription.d = 5;
    EXPECT_TRUE(mapSubscription(subscription).hasUsageData);
}

TEST(SessionState, CopiesClearTheErrorOnlyWhenAsked)
{
    UserAuthState state;
    state.errorMessage = QStringLiteral("x");
    state.userInfo = DomainUser {};
    const UserAuthState cleared = state.copyWith([](UserAuthState& s) { s.errorMessage.reset(); });
    EXPECT_EQ(cleared.errorMessage, std::nullopt);
    EXPECT_TRUE(cleared.userInfo.has_value());
    EXPECT_EQ(state.copyWith([](UserAuthState&) {}), state);
}

namespace {
class SessionEventsTest : public test::SessionNotifierFixture { };
} // namespace

TEST_F(SessionEventsTest, AnUnauthorizedEventWhileSignedOutChangesNothing)
{
    makeNotifier(false);
    const UserAuthState before = notifier->state();
    EXPECT_TRUE(before.isInitialized);
    Q_EMIT boardsdk::BoardAuthEvents::instance().onUnauthorized();
    QCoreApplication::processEvents();
    EXPECT_EQ(notifier->state(), before);
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(SessionEventsTest, StartUpReadsOneNotifierFromTheInstalledStorage)
{
    AccountStorageProviders::overrideStorage(prefs);
    HolderContainer container;
    container.get(initialTokenProvider).setState(false);
    BoardUserAuthNotifier& first = container.get(boardUserAuthProvider);
    EXPECT_EQ(&first, &container.get(boardUserProvider));
    EXPECT_FALSE(test::await(first.quickAuth()));
    EXPECT_FALSE(first.state().isAuthenticated);
    AccountStorageProviders::resetForTests();
}
