// The import notifier as the state holders keep it, the unusable-subscription
// rule and the choice between loading, failed and empty for a node list
// without groups.

#include "app/import/profile_import_provider.h"
#include "boardsdk/server_clock.h"
#include "state/holders/app_config_notifier.h"
#include "subscription/guard_fixture.h"
#include "subscription/http_stub_fixture.h"
#include "subscription/import_fixture.h"
#include "subscription/subscription_fixture.h"
#include "support/async_test.h"
#include "support/state_layer.h"

using namespace kestivo;

namespace {

using test::kDay;
using test::planRecord;

qint64 daysFromNow(int days)
{
    return test::serverNow() + days * kDay;
}

SubscriptionInfo header(qint64 total, qint64 used, qint64 expire)
{
    SubscriptionInfo info;
    info.total = total;
    info.download = used;
    info.expire = expire;
    return info;
}

} // namespace

TEST(SubscriptionUnusable, PlanExpiryAndTraffic)
{
    const qint64 gb = 1LL << 30;
    struct Case {
        const char* name;
        std::optional<account::DomainSubscription> subscription;
        std::optional<SubscriptionInfo> profile;
        bool unusable;
    };
    auto withoutUsage = planRecord(1, daysFromNow(30), 10 * gb, 0);
    withoutUsage.hasUsageData = false;
    const std::vector<Case> cases {
        { "no record: nothing known", std::nullopt, header(gb, gb, 0), false },
        { "paid up", planRecord(1, daysFromNow(30), 10 * gb, gb), std::nullopt, false },
        { "no plan", planRecord(0, daysFromNow(30), 10 * gb, 0), std::nullopt, true },
        { "negative plan id", planRecord(-1, std::nullopt, 10 * gb, 0), std::nullopt, true },
        { "past its end", planRecord(1, daysFromNow(-1), 10 * gb, 0), std::nullopt, true },
        { "no end at all", planRecord(1, std::nullopt, 10 * gb, 0), std::nullopt, false },
        { "the header's later end wins", planRecord(1, daysFromNow(-1), 10 * gb, 0), header(0, 0, daysFromNow(5)),
          false },
        { "the header's end passed too", planRecord(1, daysFromNow(-2), 10 * gb, 0), header(0, 0, daysFromNow(-1)),
          true },
        { "traffic used up", planRecord(1, daysFromNow(30), 10 * gb, 10 * gb), std::nullopt, true },
        { "one byte left", planRecord(1, daysFromNow(30), 10 * gb, 10 * gb - 1), std::nullopt, false },
        { "a total of 0 is unlimited", planRecord(1, daysFromNow(30), 0, 50 * gb), header(0, 50 * gb, 0), false },
        { "the header fills in missing usage", withoutUsage, header(gb, gb, 0), true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(isSubscriptionUnusable(c.subscription, c.profile), c.unusable) << c.name;
}

TEST(SubscriptionUnusable, JudgedOnThePanelsClockNotAFastLocalOne)
{
    // This machine's clock runs two days ahead of the panel's.
    boardsdk::ServerClock::recordDateHeader(
        QDateTime::currentDateTimeUtc().addDays(-2).toString(QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"))
        + QStringLiteral(" GMT"));
    const qint64 local = QDateTime::currentSecsSinceEpoch();
    EXPECT_FALSE(isSubscriptionUnusable(planRecord(1, local - kDay, 0, 0), std::nullopt))
        << "a day left on the panel's clock";
    EXPECT_TRUE(isSubscriptionUnusable(planRecord(1, local - 3 * kDay, 0, 0), std::nullopt));
    boardsdk::ServerClock::resetForTesting();
}

TEST(NodeEmptyStatusChoice, ImportingFirstThenFailureOnlyForAUsableSubscription)
{
    ImportState state;
    EXPECT_EQ(nodeEmptyStatus(state, false), NodeEmptyStatus::empty) << "nothing imported yet";
    state.lastResult = ImportResult::succeeded();
    EXPECT_EQ(nodeEmptyStatus(state, false), NodeEmptyStatus::empty);
    state.lastResult = ImportResult::failure(QStringLiteral("下载超时: x"));
    EXPECT_EQ(nodeEmptyStatus(state, false), NodeEmptyStatus::loadFailed);
    EXPECT_EQ(nodeEmptyStatus(state, true), NodeEmptyStatus::empty) << "nothing to load for it";
    state.isImporting = true;
    EXPECT_EQ(nodeEmptyStatus(state, false), NodeEmptyStatus::loading) << "a retry runs after the failure";
    EXPECT_EQ(nodeEmptyStatus(state, true), NodeEmptyStatus::loading);
}

namespace {

class ProfileImportProviderTest : public test::SubscriptionTest, protected test::StateLayer {
protected:
    test::HttpStub stub;
    test::FakeApp app;
};

} // namespace

TEST_F(ProfileImportProviderTest, OneNotifierImportsOnlyOnceItsServiceIsAttached)
{
    test::StubReply body;
    body.body = plainConfig();
    stub.set(QStringLiteral("/a"), body);
    auto notifier = holders->shared(profileImportProvider);
    EXPECT_EQ(notifier.get(), &holders->get(profileImportProvider));
    QList<ImportStatus> seen;
    auto watch = reactive::watch(notifier->node(),
                                 [&seen](const ImportState&, const ImportState& now) { seen.append(now.status); });

    EXPECT_FALSE(test::await(notifier->importSubscription(stub.url(QStringLiteral("/a")))));
    EXPECT_TRUE(stub.targets().isEmpty());
    EXPECT_EQ(notifier->state(), ImportState {});
    EXPECT_TRUE(seen.isEmpty());

    BoardProfileImportService service(app.services());
    notifier->attachService(&service);
    EXPECT_TRUE(test::await(notifier->importSubscription(stub.url(QStringLiteral("/a")))));
    EXPECT_EQ(app.profiles.size(), 1);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first(), ImportStatus::downloading);
    EXPECT_EQ(seen.last(), ImportStatus::success);
    EXPECT_EQ(notifier->node()->get(), notifier->state());

    // A recent success is skipped only while the configuration has a current
    // profile, which the notifier reads from the holders.
    EXPECT_TRUE(test::await(notifier->importSubscription(stub.url(QStringLiteral("/a")))));
    EXPECT_EQ(stub.targets().size(), 2);
    holders->get(currentProfileIdProvider).setValue(app.profiles.first().id);
    EXPECT_TRUE(test::await(notifier->importSubscription(stub.url(QStringLiteral("/a")))));
    EXPECT_EQ(stub.targets().size(), 2);
    notifier->attachService(nullptr);
}
