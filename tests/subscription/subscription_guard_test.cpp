/*
 * Follows the guard over time: the check before a connection, the watch while connected and the
 * reset at logout. Its neighbours are replaced by callbacks that record each call, and its timers
 * run on a manual scheduler, so hours or days pass in one advance() call. A test changes the lent
 * plan or account, triggers the guard by a call, a notice or the clock, and reads the counters and
 * lists. Work the guard starts without handing back a task finishes on the event loop, which is
 * why some results are waited for.
 */
#include "boardsdk/server_clock.h"
#include "common/async/completer.h"
#include "l10n/app_localizations.h"
#include "subscription/guard_fixture.h"
#include "subscription/subscription_guard_service.h"
#include "support/async_test.h"
#include "support/manual_scheduler.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestivo;
using namespace kestivo::subscription;
using namespace std::chrono_literals;

namespace {

using test::kDay;
using test::serverNow;

// Uses 10 of 1000 bytes, so traffic does not block unless a test raises it. The address is what a
// forced import is expected to receive.
account::DomainSubscription planUntil(qint64 expiredAt, qint64 planId = 1)
{
    account::DomainSubscription p = test::planRecord(planId, expiredAt, 1000, 10);
    p.subscribeUrl = QStringLiteral("https://panel.test/sub?token=t");
    return p;
}

QString en(const char* key)
{
    return AppLocalizations::englishText(QString::fromLatin1(key));
}

struct Dialog {
    QString title;
    bool cancelable;
};

/// The guard with recording neighbours. The panel refresh runs `onRefresh`
/// on the lent state, or hangs while `panelSilent`.
class SubscriptionGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state = std::make_shared<test::LentGuardState>();
        state->auth.isAuthenticated = true;
        state->plan = planUntil(serverNow() + 30 * kDay);
        Profile p;
        p.id = QStringLiteral("p");
        state->profile = p;

        // Starts from services that do nothing and replaces just the ones whose calls are recorded
        // or steered here.
        SubscriptionGuardService::Services s = test::inertGuardServices();
        s.refreshSubscriptionInfo = [this]() -> QCoro::Task<> {
            // Counted before the wait, so a request the panel never answers still shows up.
            ++refreshes;
            if (panelSilent) {
                auto never = Completer<bool>::create();
                // Kept in the fixture as well as in the coroutine, so that TearDown can complete a
                // call that is still waiting.
                hanging.push_back(never);
                co_await never->future();
            }
            if (onRefresh)
                onRefresh(*state);
        };
        s.importSubscription = [this](QString url) -> QCoro::Task<bool> {
            imports << url;
            co_return true;
        };
        s.vpnRunning = [this] { return running; };
        s.disconnect = [this] {
            ++disconnects;
            // The guard asks vpnRunning again later, so the flag has to drop as it would after a
            // real disconnect.
            running = false;
        };
        s.showMessage = [this](QString title, QString, QString, bool cancelable) -> QCoro::Task<bool> {
            dialogs.push_back({ title, cancelable });
            co_return confirmDialogs;
        };
        s.showErrorToast = [this](QString text) { toasts << text; };
        s.openPlans = [this](std::optional<qint64> id) { opened.push_back(id); };
        s.refreshProfile = [this]() -> QCoro::Task<> {
            ++profileRefreshes;
            co_return;
        };
        s.nodesFailing = [this](QString reason) { failing << reason; };
        SubscriptionGuardService::Timings t;
        // The silent-panel test sits out this limit without moving the manual scheduler, so it is
        // kept short.
        t.freshCheckLimit = 50ms;
        t.reimportLimit = 200ms;
        guard = std::make_unique<SubscriptionGuardService>(s, scheduler, t);
        guard->initialize(state);
    }

    void TearDown() override
    {
        // Let the hanging panel calls end so that nothing waits past the test.
        panelSilent = false;
        // Completing resumes the waiting coroutines, which may still touch the state and the
        // counters; both exist until the fixture is destroyed.
        for (const auto& call : hanging)
            call->complete(true);
        // Runs the event loop so that the resumed calls finish while the guard is still there.
        test::spin(10ms);
        // The guard's callbacks write to members declared after it, which would be destroyed
        // before it. Dropping it here makes it go first.
        guard.reset();
    }

    void expireLocally() { state->plan = planUntil(serverNow() - 60); }

    test::ManualScheduler scheduler;
    std::shared_ptr<test::LentGuardState> state;
    std::unique_ptr<SubscriptionGuardService> guard;
    // Stands for what the panel's answer changes; left empty, the panel answers but the state
    // stays as it was.
    std::function<void(test::LentGuardState&)> onRefresh;
    bool panelSilent = false;
    std::vector<std::shared_ptr<Completer<bool>>> hanging;
    bool running = true;
    bool confirmDialogs = false;
    int refreshes = 0;
    int disconnects = 0;
    int profileRefreshes = 0;
    QStringList imports;
    QStringList toasts;
    QStringList failing;
    std::vector<Dialog> dialogs;
    std::vector<std::optional<qint64>> opened;
};

} // namespace

TEST_F(SubscriptionGuardTest, ARenewalOnThePanelAllowsAfterAForcedImport)
{
    expireLocally();
    // The local plan is expired and only this refresh renews it, so permission can come only from
    // asking the panel. The import must then run once with the renewed plan's address.
    onRefresh = [](test::LentGuardState& s) { s.plan = planUntil(serverNow() + 30 * kDay); };
    EXPECT_TRUE(test::await(guard->enforceBeforeConnect(true)));
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(imports, QStringList { QStringLiteral("https://panel.test/sub?token=t") });
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(SubscriptionGuardTest, ASilentPanelDoesNotUseUpTheWindow)
{
    expireLocally();
    panelSilent = true;
    EXPECT_FALSE(test::await(guard->enforceBeforeConnect(false)));
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(dialogs.empty()); // automatic: only a log line

    // The unanswered check did not start the 30 s window, so a further attempt after 10 s asks the
    // panel again.
    scheduler.advance(10s);
    EXPECT_FALSE(test::await(guard->enforceBeforeConnect(false)));
    EXPECT_EQ(refreshes, 2);

    // A check that answers but still blocks uses the window up for 30 s.
    panelSilent = false;
    scheduler.advance(10s);
    EXPECT_FALSE(test::await(guard->enforceBeforeConnect(true)));
    EXPECT_EQ(refreshes, 3);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, en("subscriptionExpired"));
    // The answered check came at 20 s on the scheduler's clock. At 49 s the window still holds and
    // the count stays 3; at 50 s the full 30 s are over and the panel is asked a fourth time.
    scheduler.advance(29s);
    EXPECT_FALSE(test::await(guard->enforceBeforeConnect(false)));
    EXPECT_EQ(refreshes, 3);
    scheduler.advance(1s);
    EXPECT_FALSE(test::await(guard->enforceBeforeConnect(false)));
    EXPECT_EQ(refreshes, 4);
    EXPECT_TRUE(imports.isEmpty());
}

TEST_F(SubscriptionGuardTest, ASuspendedAccountGetsADialogWithoutAWayOut)
{
    state->auth.userInfo = account::DomainUser {};
    state->auth.userInfo->banned = true;
    // The dialogs report that the user confirmed, so an empty opened list shows that a ban leads
    // nowhere even then.
    confirmDialogs = true;
    EXPECT_FALSE(test::await(guard->enforceBeforeConnect(true)));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, en("xboardAccountBanned"));
    EXPECT_FALSE(dialogs[0].cancelable);
    // Opening the plans happens later on the event loop, so a wrong opening gets time to show
    // before the list is checked.
    test::spin(20ms);
    EXPECT_TRUE(opened.empty());

    // An expired plan's dialog, confirmed, leads to that plan.
    state->auth.userInfo.reset();
    expireLocally();
    // Moves past the 30 s window, so the first check cannot hold back the panel request of the
    // second.
    scheduler.advance(31s);
    EXPECT_FALSE(test::await(guard->enforceBeforeConnect(true)));
    ASSERT_TRUE(test::waitUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened[0], std::optional<qint64>(1));
}

TEST_F(SubscriptionGuardTest, DisconnectsAtExpiryUnlessRenewed)
{
    state->plan = planUntil(serverNow() + 90 * 60);
    guard->startGuard();
    scheduler.advance(60min);
    // Renewed meanwhile: the timer is armed again and the proxy stays up.
    state->plan = planUntil(serverNow() + 3 * 3600);
    // 60 + 31 minutes pass the first expiry at 90 minutes, but the plan read at that moment runs
    // for three hours.
    scheduler.advance(31min);
    EXPECT_EQ(disconnects, 0);
    EXPECT_TRUE(guard->isGuarding());

    // Stopping and starting drops the timer armed for the renewed plan, so the new 90 minutes
    // count from here and 91 are enough to reach them.
    guard->stopGuard();
    state->plan = planUntil(serverNow() + 90 * 60);
    guard->startGuard();
    scheduler.advance(91min);
    EXPECT_EQ(disconnects, 1);
    EXPECT_FALSE(guard->isGuarding());
    EXPECT_EQ(guard->lastStatus(), SubscriptionStatusType::expired);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, en("subscriptionExpired"));
    EXPECT_TRUE(test::waitUntil([&] { return profileRefreshes == 1; }));
}

TEST_F(SubscriptionGuardTest, ArmsAFarExpiryInSteps)
{
    // 40 days are 3,456,000,000 ms, more than a signed 32-bit count holds (2,147,483,647, just
    // under 25 days). The first jump of 30 days goes beyond that bound and must not end the
    // session; the last 10 days and a minute must.
    state->plan = planUntil(serverNow() + 40 * kDay);
    guard->startGuard();
    scheduler.advance(std::chrono::hours(24 * 30));
    EXPECT_EQ(disconnects, 0);
    scheduler.advance(std::chrono::hours(24 * 10) + 1min);
    EXPECT_EQ(disconnects, 1);
}

TEST_F(SubscriptionGuardTest, AnExpiryAlreadyPastDisconnectsAtStart)
{
    expireLocally();
    guard->startGuard();
    // Checked without advancing the scheduler: the disconnect happens inside startGuard() itself.
    EXPECT_EQ(disconnects, 1);
    EXPECT_FALSE(guard->isGuarding());
}

TEST_F(SubscriptionGuardTest, AMissingPlanNeedsASecondAnswer)
{
    guard->startGuard();
    // Plan id 0 with an expiry still 30 days away, so the missing plan is the sole reason to
    // block.
    state->plan = planUntil(serverNow() + 30 * kDay, 0);
    // The refresh publishes nothing new: no disconnect.
    guard->onSubscriptionInfoChanged();
    ASSERT_TRUE(test::waitUntil([&] { return refreshes == 1; }));
    // Gives a mistaken disconnect time to happen after the refresh has ended.
    test::spin(20ms);
    EXPECT_EQ(disconnects, 0);

    // A new record that still shows no plan: disconnect and the dialog.
    onRefresh = [](test::LentGuardState& s) {
        auto p = *s.plan;
        // The changed address makes this record differ from the last one, so it counts as a new
        // answer while the plan id remains 0.
        p.email = QStringLiteral("again@panel.test");
        s.plan = p;
    };
    guard->onSubscriptionInfoChanged();
    ASSERT_TRUE(test::waitUntil([&] { return disconnects == 1; }));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, en("xboardNoAvailableSubscription"));
}

TEST_F(SubscriptionGuardTest, OneDialogPerGuardingPeriod)
{
    guard->startGuard();
    // 1000 of 1000 bytes are used, so the notice ends the session as exhausted. The ban that
    // follows is a second reason to block, but the period has already had its disconnect and
    // dialog.
    state->plan->downloadedBytes = 1000;
    guard->onSubscriptionInfoChanged();
    EXPECT_EQ(disconnects, 1);
    state->auth.userInfo = account::DomainUser {};
    state->auth.userInfo->banned = true;
    guard->onSubscriptionInfoChanged();
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(dialogs.size(), 1u);
}

TEST_F(SubscriptionGuardTest, ARenewalWhileDisconnectedDownloadsAnew)
{
    running = false;
    expireLocally();
    // Lets the guard see the expired plan first; the next notice is then a change from blocked to
    // usable, which brings the profile refresh without any guarding.
    guard->onSubscriptionInfoChanged();
    state->plan = planUntil(serverNow() + 30 * kDay);
    guard->onSubscriptionInfoChanged();
    ASSERT_TRUE(test::waitUntil([&] { return profileRefreshes == 1; }));
    EXPECT_EQ(disconnects, 0);
    EXPECT_FALSE(guard->isGuarding());
}

TEST_F(SubscriptionGuardTest, AFailedExitCheckAsksThePanelOncePerMinute)
{
    guard->startGuard();
    test::await(guard->onNodeUnreachable());
    // No scheduler time has passed since the first call, so this one falls within the minute and
    // adds neither a refresh nor a failure report. The plan is valid, so the connection stays up.
    test::await(guard->onNodeUnreachable());
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(failing, QStringList { QStringLiteral("出口探不到") });
    EXPECT_EQ(disconnects, 0);
}

TEST_F(SubscriptionGuardTest, TheExitCheckLimitFollowsTheLocalClockNotThePanels)
{
    guard->startGuard();
    test::await(guard->onNodeUnreachable());
    // The panel's clock is found an hour behind this machine's.
    boardsdk::ServerClock::recordDateHeader(
        QDateTime::currentDateTimeUtc().addSecs(-3600).toString(QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"))
        + QStringLiteral(" GMT"));
    scheduler.advance(61s);
    test::await(guard->onNodeUnreachable());
    boardsdk::ServerClock::resetForTesting();
    EXPECT_EQ(refreshes, 2);
}

TEST_F(SubscriptionGuardTest, AHeaderExpiryPastTheCalendarNeverEndsTheSession)
{
    Profile p = *state->profile;
    // 10 of 1000 bytes are used and the expiry is the largest 64-bit value, which counts as no end
    // date. That outranks the plan's own expiry in 30 days, so the 60 days below pass it without a
    // disconnect.
    p.subscriptionInfo = SubscriptionInfo { 0, 10, 1000, std::numeric_limits<qint64>::max() };
    state->profile = p;
    EXPECT_EQ(guard->checkBeforeConnect(), std::nullopt);
    guard->startGuard();
    scheduler.advance(std::chrono::hours(24 * 60));
    EXPECT_EQ(disconnects, 0);
}

TEST_F(SubscriptionGuardTest, RefreshesTheAccountEveryFiveMinutesWhileGuarding)
{
    guard->startGuard();
    scheduler.advance(299s);
    EXPECT_EQ(refreshes, 0);
    scheduler.advance(1s);
    EXPECT_EQ(refreshes, 1);
    scheduler.advance(300s);
    EXPECT_EQ(refreshes, 2);
    // Logout must stop the repeating refresh: the 600 s that follow would otherwise bring two
    // more. It also forgets the last status.
    guard->resetForLogout();
    scheduler.advance(600s);
    EXPECT_EQ(refreshes, 2);
    EXPECT_FALSE(guard->lastStatus());
}
