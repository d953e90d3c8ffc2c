// The cold-start restore, the token check and the refreshes against the
// stand-in panel.

#include "account/config/board_log_capture.h"
#include "account/services/board_sdk_provider.h"
#include "boardsdk/board_sdk.h"
#include "common/async/flow_await.h"
#include "session_notifier_fixture.h"
#include "support/async_test.h"

#include <limits>

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;
using namespace std::chrono_literals;

namespace {

class SessionRestoreTest : public test::SessionNotifierFixture {
protected:
    void SetUp() override
    {
        SessionNotifierFixture::SetUp();
        configurePanel();
        // A token from the last run.
        ASSERT_TRUE(await(await(BoardSdkProvider::instance().read())->loginWithCredentials(kEmail, kPassword)));
    }

    DomainSubscription cachedSubscription(qint64 expiresInSeconds = 86400) const
    {
        DomainSubscription s;
        s.subscribeUrl = panel->url() + QStringLiteral("/sub/cached-token-0123456789abcdef");
        s.email = kEmail;
        s.uuid = QStringLiteral("old-uuid");
        s.planId = 1;
        s.transferLimit = 1000;
        s.expiredAt = DateTime::fromQDateTime(QDateTime::currentDateTime().addSecs(expiresInSeconds));
        return s;
    }
    void cache(const DomainSubscription& subscription)
    {
        DomainUser user;
        user.email = kEmail;
        user.uuid = QStringLiteral("old-uuid");
        await(storageService->saveUserEmail(kEmail));
        await(storageService->saveCachedRecord(CachedRecordSpec::domainUser, user));
        await(storageService->saveCachedRecord(CachedRecordSpec::domainSubscription, subscription));
    }
    int expiredPublications() { return expiredCount; }
    void countExpired()
    {
        watch = reactive::watch(notifier->node(), [this](const UserAuthState& before, const UserAuthState& after) {
            if (after.errorMessage == kTokenExpired && before.errorMessage != kTokenExpired)
                ++expiredCount;
        });
    }

    int expiredCount = 0;
    reactive::Subscription watch;
};

} // namespace

TEST_F(SessionRestoreTest, WithoutATokenNothingStarts)
{
    makeNotifier(false);
    EXPECT_FALSE(await(notifier->quickAuth()));
    QCoreApplication::processEvents();
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(hits(QStringLiteral("/user/info")), 0);
}

TEST_F(SessionRestoreTest, TheCacheFillsTheStateAndAGoodTokenRefreshesIt)
{
    const DomainSubscription cached = cachedSubscription();
    cache(cached);
    makeNotifier(true);
    EXPECT_TRUE(notifier->state().isAuthenticated);
    EXPECT_TRUE(await(notifier->quickAuth()));
    // Returned before the panel answered: at most the cached record is shown.
    EXPECT_TRUE(!notifier->state().userInfo || notifier->state().userInfo->uuid == QStringLiteral("old-uuid"));

    ASSERT_TRUE(test::waitUntil([&] { return notifier->state().email == kEmail; }));
    ASSERT_TRUE(test::waitUntil([&] { return holders->get(subscriptionInfoProvider).state().has_value(); }));
    // No current profile: the cached subscription is downloaded once.
    EXPECT_TRUE(calls.contains(QStringLiteral("import ") + cached.subscribeUrl));
    // The token check passed: fresh records from the panel, and their address imported.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto s = holders->get(subscriptionInfoProvider).state();
        return s && s->uuid != QStringLiteral("old-uuid");
    }));
    ASSERT_TRUE(test::waitUntil(
        [&] { return notifier->state().userInfo && notifier->state().userInfo->uuid != QStringLiteral("old-uuid"); }));
    const QString fresh = holders->get(subscriptionInfoProvider).state()->subscribeUrl;
    ASSERT_TRUE(test::waitUntil([&] { return calls.contains(QStringLiteral("import ") + fresh); }));
    EXPECT_TRUE(notifier->state().isAuthenticated);
}

TEST_F(SessionRestoreTest, ARefusedTokenShowsTheExpiryOnceAndSignsNobodyOut)
{
    stubPath(QStringLiteral("/user/info"), 401, Json { { "message", "Unauthenticated." } });
    const QString token = storedToken();
    makeNotifier(true);
    countExpired();
    EXPECT_TRUE(await(notifier->quickAuth()));
    ASSERT_TRUE(test::waitUntil([&] { return notifier->state().errorMessage == kTokenExpired; }));
    EXPECT_TRUE(await(notifier->quickAuth()));
    ASSERT_TRUE(test::waitUntil([&] { return hits(QStringLiteral("/user/info")) == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(expiredPublications(), 1);
    EXPECT_TRUE(notifier->state().isAuthenticated);
    EXPECT_EQ(storedToken(), token);
    EXPECT_FALSE(calls.contains(QStringLiteral("cancelImport")));

    // The dialog's confirmation: the error goes, then the session ends.
    notifier->clearTokenExpiredError();
    EXPECT_EQ(notifier->state().errorMessage, std::nullopt);
    await(notifier->handleTokenExpired());
    EXPECT_FALSE(notifier->state().isAuthenticated);
}

TEST_F(SessionRestoreTest, AForbiddenOrSlowCheckKeepsTheSession)
{
    stubPath(QStringLiteral("/user/info"), 403, Json { { "message", "forbidden" } });
    makeNotifier(true);
    EXPECT_TRUE(await(notifier->quickAuth()));
    ASSERT_TRUE(test::waitUntil([&] { return hits(QStringLiteral("/user/info")) >= 1; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(notifier->state().isAuthenticated);
    EXPECT_NE(notifier->state().errorMessage, kTokenExpired);
    EXPECT_FALSE(storedToken().isEmpty());

    clearStub(QStringLiteral("/user/info"));
    BoardSdkProvider::connectTimeoutSeconds = 1;
    BoardSdkProvider::receiveTimeoutSeconds = 1;
    BoardSdkProvider::instance().invalidate();
    await(BoardSdkProvider::instance().read());
    delayPath(QStringLiteral("/user/info"), 5000);
    test::BoardLogCapture log;
    EXPECT_TRUE(await(notifier->quickAuth()));
    ASSERT_TRUE(test::waitUntil([&] { return log.anyContains(QStringLiteral("非鉴权错误，保持登录态")); }, 10s));
    EXPECT_TRUE(notifier->state().isAuthenticated);
    EXPECT_NE(notifier->state().errorMessage, kTokenExpired);
}

TEST_F(SessionRestoreTest, TheCheckGivesUpWhenThePanelClientNeverComes)
{
    BoardSdkProvider::instance().invalidate();
    makeNotifier(true);
    notifier->tokenCheckWait = 150ms;
    test::BoardLogCapture log;
    EXPECT_TRUE(await(notifier->quickAuth()));
    ASSERT_TRUE(
        test::waitUntil([&] { return log.anyContains(QStringLiteral("SDK 未就绪（超时），跳过 token 验证")); }));
    EXPECT_TRUE(notifier->state().isAuthenticated);
    EXPECT_EQ(notifier->state().errorMessage, std::nullopt);
}

TEST_F(SessionRestoreTest, AnExpiredCacheForcesAnImportAndADelayTest)
{
    cache(cachedSubscription(-86400));
    makeNotifier(true);
    QStringList tested;
    hooks.push_back(notifier->services().importSubscription.set([this](QString url, bool force) -> QCoro::Task<> {
        calls << QStringLiteral("import ") + (force ? QStringLiteral("force ") : QString()) + url;
        throw std::runtime_error("panel refused");
        co_return;
    }));
    hooks.push_back(notifier->services().groupProxyNames.set([] {
        return QStringList { QStringLiteral("a"), QStringLiteral("b") };
    }));
    hooks.push_back(notifier->services().delayTest.set([&](QStringList names) -> QCoro::Task<> {
        tested = names;
        co_return;
    }));
    EXPECT_TRUE(await(notifier->quickAuth()));
    ASSERT_TRUE(test::waitUntil([&] { return tested.size() == 2; }));
    EXPECT_TRUE(calls.contains(QStringLiteral("import force ") + cachedSubscription().subscribeUrl));
}

TEST_F(SessionRestoreTest, ARefreshReimportsByForceWhenTheSubscriptionWasReset)
{
    makeNotifier(true);
    holders->get(subscriptionInfoProvider).setState(cachedSubscription());
    await(notifier->refreshSubscriptionInfo(false, true));
    const auto fresh = holders->get(subscriptionInfoProvider).state();
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->uuid, QStringLiteral("old-uuid"));
    EXPECT_TRUE(calls.contains(QStringLiteral("import force ") + fresh->subscribeUrl));
    EXPECT_EQ(notifier->state().subscriptionInfo, fresh);

    // Nothing reset, no re-import asked: only the records.
    calls.clear();
    await(notifier->refreshSubscriptionInfo(false, true));
    EXPECT_FALSE(calls.join(u',').contains(QStringLiteral("import")));
}

TEST_F(SessionRestoreTest, ARefreshClearsAPartialSignInAndASignOutDropsItsResults)
{
    makeNotifier(true);
    await(notifier->refreshSubscriptionInfo(false, false));
    EXPECT_FALSE(notifier->state().isLoading);

    delayPath(QStringLiteral("/user/info"), 400);
    auto refresh = notifier->refreshSubscriptionInfo(false, true);
    await(notifier->logout());
    await(std::move(refresh));
    EXPECT_FALSE(notifier->state().isAuthenticated);
    EXPECT_EQ(notifier->state().userInfo, std::nullopt);
    EXPECT_EQ(holders->get(userInfoProvider).state(), std::nullopt);
    EXPECT_EQ(holders->get(subscriptionInfoProvider).state(), std::nullopt);
}

TEST_F(SessionRestoreTest, TheImportHeaderFillsAMissingAllowance)
{
    makeNotifier(true);
    DomainSubscription panelRecord = cachedSubscription();
    panelRecord.transferLimit = 0;
    panelRecord.expiredAt.reset();
    holders->get(subscriptionInfoProvider).setState(panelRecord);
    hooks.push_back(notifier->services().currentProfileTraffic.set([] {
        return std::optional(ProfileTraffic { {}, 10, 20, 100LL << 30, 1'900'000'000 });
    }));
    notifier->profileImportSucceeded();
    const auto filled = holders->get(subscriptionInfoProvider).state();
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->transferLimit, 100LL << 30);
    EXPECT_EQ(filled->uploadedBytes, 10);
    EXPECT_EQ(filled->expiredAt, DateTime::fromMicrosecondsSinceEpoch(1'900'000'000'000'000LL, false));
    // A record with the panel's own allowance is left alone.
    hooks.push_back(notifier->services().currentProfileTraffic.set([] { return std::optional(ProfileTraffic { {}, 1, 1, 5, 0 }); }));
    notifier->profileImportSucceeded();
    EXPECT_EQ(holders->get(subscriptionInfoProvider).state(), filled);
}

TEST_F(SessionRestoreTest, ALateUserOrPaymentRefreshAfterASignOutWritesNothingBack)
{
    makeNotifier(true);
    delayPath(QStringLiteral("/user/info"), 400);
    auto userRefresh = notifier->refreshUserInfo();
    auto paymentRefresh = notifier->refreshSubscriptionInfoAfterPayment();
    await(notifier->logout());
    calls.clear();
    await(std::move(userRefresh));
    await(std::move(paymentRefresh));
    // Whatever the refusal of the re-sent reads sets off has time to finish.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(800));

    // A voluntary sign-out stays one: no expiry message, nothing left pending.
    EXPECT_EQ(notifier->state().errorMessage, std::nullopt);
    EXPECT_EQ(store->getString(QStringLiteral("deferred_account_cleanup_email")), std::nullopt);

    EXPECT_FALSE(notifier->state().isAuthenticated);
    EXPECT_EQ(notifier->state().userInfo, std::nullopt);
    EXPECT_EQ(notifier->state().subscriptionInfo, std::nullopt);
    EXPECT_FALSE(notifier->state().isLoading);
    EXPECT_EQ(holders->get(userInfoProvider).state(), std::nullopt);
    EXPECT_EQ(holders->get(subscriptionInfoProvider).state(), std::nullopt);
    for (const char* key : { "xboard_domain_user", "xboard_domain_subscription" })
        EXPECT_EQ(store->getString(QString::fromLatin1(key)), std::nullopt) << key;
    EXPECT_FALSE(calls.join(u',').contains(QStringLiteral("import"))) << calls.join(u',').toStdString();
}

TEST_F(SessionRestoreTest, AnExpiryBeyondAnyDateInTheImportHeaderMeansNoEnd)
{
    makeNotifier(true);
    DomainSubscription panelRecord = cachedSubscription();
    panelRecord.transferLimit = 0;
    panelRecord.expiredAt.reset();
    holders->get(subscriptionInfoProvider).setState(panelRecord);
    for (const qint64 expire : { qint64(99'999'999'999'999), std::numeric_limits<qint64>::max() }) {
        hooks.push_back(notifier->services().currentProfileTraffic.set([expire] {
            return std::optional(ProfileTraffic { {}, 10, 20, 100LL << 30, expire });
        }));
        store->remove(QStringLiteral("xboard_domain_subscription"));
        notifier->profileImportSucceeded();
        // The filled record is also cached, in the background.
        ASSERT_TRUE(test::waitUntil(
            [&] { return store->getString(QStringLiteral("xboard_domain_subscription")).has_value(); }));
        const auto filled = holders->get(subscriptionInfoProvider).state();
        ASSERT_TRUE(filled);
        EXPECT_EQ(filled->expiredAt, std::nullopt) << expire;
        EXPECT_FALSE(DomainSubscriptionX::isExpired(*filled));
        holders->get(subscriptionInfoProvider).setState(panelRecord);
        // Lets the background save resume past its write and end.
        test::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    }
}

TEST_F(SessionRestoreTest, AReadRefusedWhileASignOutRunsDoesNotTurnItIntoAnExpiry)
{
    makeNotifier(false);
    ASSERT_TRUE(await(notifier->login(kEmail, kPassword)));
    ASSERT_TRUE(test::waitUntil([&] { return holds == 0; }));
    // The last step of the sign-out takes a while; a read of the old session
    // is refused by the panel in the meantime.
    hooks.push_back(notifier->services().savePreferences.set([]() -> QCoro::Task<> { co_await sleepFor(std::chrono::milliseconds(900)); }));
    delayPath(QStringLiteral("/user/info"), 300);
    auto refresh = notifier->refreshUserInfo();
    await(notifier->logout());
    await(std::move(refresh));
    test::waitUntil([] { return false; }, std::chrono::milliseconds(1500));

    EXPECT_FALSE(notifier->state().isAuthenticated);
    EXPECT_EQ(notifier->state().errorMessage, std::nullopt);
    EXPECT_EQ(store->getString(QStringLiteral("deferred_account_cleanup_email")), std::nullopt);
}
