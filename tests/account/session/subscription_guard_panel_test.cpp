// The subscription guard and the node change watcher on a signed-in session
// against the stand-in panel process: the panel renews, expires, drains or
// takes the plan away, or changes its node list; the guard reads the
// session through the application's holders. Timers run on a hand-moved
// clock.

#include "account/providers/session_holders.h"
#include "app_session_fixture.h"
#include "boardsdk/board_sdk.h"
#include "state/holders/holder_guard_state_handle.h"
#include "subscription/guard_fixture.h"
#include "subscription/node_change_watcher.h"
#include "subscription/subscription_guard_service.h"
#include "support/async_test.h"
#include "support/manual_scheduler.h"

using namespace kestivo;
using namespace kestivo::account;
using namespace kestivo::subscription;
using namespace std::chrono_literals;
using kestivo::test::await;

namespace {

// Runs the real guard over the session the base fixture signs in. The VPN is only the running flag
// and the disconnects counter, and dialogs keeps the title of each message, so a test can tell
// whether the guard ended the session, how often, and whether it told the user.
class SubscriptionGuardPanelTest : public test::AppSessionFixture {
protected:
    void SetUp() override
    {
        AppSessionFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Only the four services the tests observe are replaced; the others stay as
        // inertGuardServices() returns them. The refresh goes through the real session, so a
        // re-check by the guard reaches the panel and can be counted with hits().
        SubscriptionGuardService::Services s = test::inertGuardServices();
        s.refreshSubscriptionInfo = [this] { return session->refreshSubscriptionInfo(false, false); };
        s.vpnRunning = [this] { return running; };
        s.disconnect = [this] {
            ++disconnects;
            // vpnRunning reports this flag, so after a disconnect the guard sees the VPN as
            // stopped.
            running = false;
        };
        s.showMessage = [this](QString title, QString, QString, bool) -> QCoro::Task<bool> {
            dialogs << title;
            co_return false;
        };
        guard = std::make_unique<SubscriptionGuardService>(s, scheduler);
        handle = std::make_shared<HolderGuardStateHandle>(appHolders());
        guard->initialize(handle);
        // What start-up wires: a changed plan record goes to the guard.
        appHolders().get(subscriptionInfoProvider).listen([this](const auto&) { guard->onSubscriptionInfoChanged(); });
    }

    void TearDown() override
    {
        // Fixture members outlive TearDown(), so the guard and then the handle it reads are
        // released by hand before the base fixture tears down what lies under them.
        guard.reset();
        handle.reset();
        AppSessionFixture::TearDown();
    }

    test::ManualScheduler scheduler;
    std::shared_ptr<HolderGuardStateHandle> handle;
    std::unique_ptr<SubscriptionGuardService> guard;
    bool running = true;
    int disconnects = 0;
    QStringList dialogs;
};

} // namespace

TEST_F(SubscriptionGuardPanelTest, TheHandleReadsTheSignedInSession)
{
    EXPECT_TRUE(handle->authState().isAuthenticated);
    ASSERT_TRUE(handle->planRecord());
    EXPECT_EQ(handle->planRecord()->planId, 1);
    EXPECT_EQ(guard->checkBeforeConnect(), std::nullopt);
}

TEST_F(SubscriptionGuardPanelTest, AnExpiryOnThePanelEndsTheSessionAtThatTime)
{
    // The expiry is in seconds, 120 ahead. At 100 s nothing may happen yet; 30 s more make 130 s,
    // 10 s past the end, and the session must close although the panel reported nothing new in
    // between.
    panelChanges(Json { { "expired_at", serverNow() + 120 } });
    guard->startGuard();
    scheduler.advance(100s);
    EXPECT_EQ(disconnects, 0);
    scheduler.advance(30s);
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(dialogs.size(), 1);
    EXPECT_FALSE(guard->isGuarding());
}

TEST_F(SubscriptionGuardPanelTest, ARenewalBeforeTheExpiryKeepsTheSession)
{
    panelChanges(Json { { "expired_at", serverNow() + 120 } });
    guard->startGuard();
    // The guard is already watching the 120 s expiry when the renewal arrives. Advancing 300 s
    // crosses the old end by 180 s, so a deadline left over from the first record would show up as
    // a disconnect.
    panelChanges(Json { { "expired_at", serverNow() + 30 * 86400 } });
    scheduler.advance(300s);
    EXPECT_EQ(disconnects, 0);
    EXPECT_TRUE(guard->isGuarding());
}

TEST_F(SubscriptionGuardPanelTest, UsedUpTrafficEndsTheSession)
{
    guard->startGuard();
    // 400 up and 600 down make exactly the 1000 allowed, so reaching the limit already counts as
    // used up. No time is advanced: the changed record alone, passed on by the listener from
    // SetUp(), has to trigger the disconnect.
    panelChanges(Json { { "transfer_enable", 1000 }, { "upload", 400 }, { "download", 600 } });
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(guard->lastStatus(), SubscriptionStatusType::exhausted);
    EXPECT_EQ(guard->checkBeforeConnect()->type(), SubscriptionStatusType::exhausted);
}

TEST_F(SubscriptionGuardPanelTest, APlanRemovedOnThePanelIsConfirmedThenEndsTheSession)
{
    guard->startGuard();
    // Counted after startGuard(), so the two further reads expected below are the one that brings
    // in the missing plan and the guard's own confirmation.
    const int infoReads = hits(QStringLiteral("/user/getSubscribe"));
    panelChanges(Json { { "plan_id", nullptr } });
    // The guard asks the panel a second time before it acts.
    ASSERT_TRUE(test::waitUntil([&] { return disconnects == 1; }));
    EXPECT_EQ(hits(QStringLiteral("/user/getSubscribe")), infoReads + 2);
    EXPECT_EQ(guard->lastStatus(), SubscriptionStatusType::noSubscription);
    EXPECT_EQ(dialogs.size(), 1);
}

TEST_F(SubscriptionGuardPanelTest, AChangedNodeListPullsTheSubscriptionOnce)
{
    int pulls = 0;
    NodeChangeWatcher::Functions f;
    f.fetch = [](std::optional<QString> known) { return boardsdk::BoardSDK::instance().checkServersChanged(known); };
    f.pull = [&pulls]() -> QCoro::Task<> {
        ++pulls;
        co_return;
    };
    f.isStale = [] { return false; };
    f.scheduler = &scheduler;
    // Without jitter a delay of zero is enough, which is what the advance(0ms) in the helper below
    // relies on.
    f.jitter = [] { return 0ms; };
    NodeChangeWatcher watcher(f);
    const auto check = [&] {
        auto task = watcher.check();
        // Awaiting does not move the manual clock, so a timer the check has set must be fired here
        // first, or the await could wait on it for good.
        scheduler.advance(0ms);
        return await(std::move(task));
    };
    EXPECT_FALSE(check()); // the first fingerprint is only recorded
    scheduler.advance(61s);
    EXPECT_FALSE(check()); // unchanged
    control(QStringLiteral("/_sim/nodes"),
            Json { { "nodes", Json::array({ Json { { "id", 3 }, { "type", "vless" }, { "name", "Osaka 02" } } }) } });
    scheduler.advance(61s);
    // The changed list is reported once. The next check compares with the new fingerprint and
    // returns false again, so four checks lead to a single pull.
    EXPECT_TRUE(check());
    scheduler.advance(61s);
    EXPECT_FALSE(check());
    EXPECT_EQ(pulls, 1);
}

TEST_F(SubscriptionGuardPanelTest, APanelUnreachableForTheSecondAnswerKeepsTheSession)
{
    panelChanges(Json { { "plan_id", nullptr } });
    guard->startGuard();
    stubPath(QStringLiteral("/user/getSubscribe"), 500, Json { { "message", "down" } });
    // Taken after the stub is in place, so the wait below ends only on a request made after this
    // point.
    const int reads = hits(QStringLiteral("/user/getSubscribe"));
    guard->onSubscriptionInfoChanged();
    ASSERT_TRUE(test::waitUntil([&] { return hits(QStringLiteral("/user/getSubscribe")) > reads; }));
    // The request has been seen, but its failure may not have been handled yet. Without this pause
    // the check for no disconnect could pass merely because the guard had not got that far.
    test::spin(100ms);
    EXPECT_EQ(disconnects, 0);

    // Once the panel answers again, the same record is the confirmation.
    clearStub(QStringLiteral("/user/getSubscribe"));
    // The guard is called directly because the point is to repeat the question for the same
    // record, not to deliver a changed one.
    guard->onSubscriptionInfoChanged();
    ASSERT_TRUE(test::waitUntil([&] { return disconnects == 1; }));
}

TEST_F(SubscriptionGuardPanelTest, HostilePlanRecordsNeitherCrashNorEndAPaidUpSession)
{
    guard->startGuard();
    // 100000 nested arrays test the depth a parser can take rather than the syntax, as the
    // brackets balance.
    const QString deep = QString(QStringLiteral("[")).repeated(100000) + QString(QStringLiteral("]")).repeated(100000);
    const QString allowance = QStringLiteral(R"("plan_id":1,"transfer_enable":107374182400)");
    // Each keeps the account usable: a date no calendar holds is no end
    // date, and an unreadable record leaves the last good one in place.
    const QString cases[] = {
        QStringLiteral(R"({"data":{%1,"expired_at":99999999999999}})").arg(allowance),
        QStringLiteral(R"({"data":{%1,"expired_at":"9999-99-99","u":"x","d":[]}})").arg(allowance),
        QStringLiteral(R"({"data":{%1,"plan":%2}})").arg(allowance, deep),
        QStringLiteral(R"({"data":%1})").arg(deep),
        QStringLiteral(R"({"data":{%1,"u":-1e300,"d":"NaN","expired_at":-62135596800}})").arg(allowance),
    };
    for (const QString& body : cases) {
        // Cut to 100 characters because the nested bodies run to over 200000.
        SCOPED_TRACE(body.left(100).toStdString());
        // Building Json from a std::string holds the text as a string value; it is not parsed at
        // this point.
        stubPath(QStringLiteral("/user/getSubscribe"), 200, Json(body.toStdString()));
        await(session->refreshSubscriptionInfo(false, false));
        EXPECT_TRUE(session->state().isAuthenticated);
        // An empty result means the connection may go ahead.
        EXPECT_EQ(guard->checkBeforeConnect(), std::nullopt);
    }
    EXPECT_EQ(disconnects, 0);
}

TEST_F(SubscriptionGuardPanelTest, AnUnreachedPanelDoesNotUseUpTheRecheckWindow)
{
    // The expired record is loaded while the panel still answers; only then is the path stubbed to
    // fail. The first connect is therefore judged on an expiry an hour old that cannot be
    // refreshed, and is refused.
    panelChanges(Json { { "expired_at", serverNow() - 3600 } });
    stubPath(QStringLiteral("/user/getSubscribe"), 500, Json { { "message", "down" } });
    EXPECT_FALSE(await(guard->enforceBeforeConnect(false)));

    // The panel is back and the account renewed: the next connect asks again
    // at once instead of being refused from stale data for 30 s.
    clearStub(QStringLiteral("/user/getSubscribe"));
    // The renewal is made on the panel alone and the test does not refresh the session, so the
    // second connect can succeed only if the guard reads the panel itself. The manual clock has
    // not moved between the two attempts.
    control(QStringLiteral("/_sim/account"),
            Json { { "email", kEmail.toStdString() }, { "expired_at", serverNow() + 30 * 86400 } });
    EXPECT_TRUE(await(guard->enforceBeforeConnect(false)));
}
