/*
 * Drives the connect toggle through presses, subscription checks and core changes on a manually
 * advanced clock, so each delay passes only when a test says so. A press consults the guard first;
 * a blocking local verdict leads to a one-second panel check, and an allowed connect goes through
 * a 300 ms delay to a controller that takes two seconds. The controller writes the shared run
 * time, which the toggle also follows when something else changes it. The in-progress flag and the
 * unhandled-error handler outlive a single test, so the fixture resets or restores them.
 */
#include "common/async/unhandled_error.h"
#include "support/manual_scheduler.h"
#include "ui/live_connect_binding.h"
#include "views/home/connect_in_progress.h"
#include "views/home/connect_toggle_mixin.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kestivo::test {
namespace {

using namespace std::chrono_literals;

// A guard whose local verdict and panel answer the test sets; the panel
// answers after a second on the test's clock.
class StandInGuard : public ConnectGuard {
public:
    explicit StandInGuard(Scheduler& clock)
        : m_clock(clock)
    { }
    std::optional<ConnectVerdict> checkBeforeConnect() override { return local; }
    QCoro::Task<std::optional<ConnectVerdict>> checkBeforeConnectFresh() override
    {
        // Counted before the wait, so a check that later fails or loses its toggle still shows up.
        ++freshChecks;
        co_await sleepOn(m_clock, 1s);
        // Read after the wait, as is the answer below, so what counts is the value at the moment
        // the panel replies.
        if (freshFails)
            throw std::runtime_error("panel unreachable");
        co_return fresh;
    }
    void promptBlockedConnect(const ConnectVerdict& verdict) override { prompts.append(verdict); }
    void startGuard() override { ++starts; }
    void stopGuard() override { ++stops; }

    // Empty means nothing blocks the connect, for this verdict and for the fresh one; the defaults
    // therefore let a press straight through.
    std::optional<ConnectVerdict> local;
    std::optional<ConnectVerdict> fresh;
    bool freshFails = false;
    int freshChecks = 0;
    QList<ConnectVerdict> prompts;
    int starts = 0;
    int stops = 0;

private:
    // Held by reference: the clock has to outlive the guard, which the fixture ensures by
    // declaring the clock first.
    Scheduler& m_clock;
};

const ConnectVerdict kExpired { QStringLiteral("Expired"), QStringLiteral("Renew your plan") };

class ConnectToggleTest : public ::testing::Test {
protected:
    ConnectToggleTest()
    {
        // The flag is shared by the whole process, so a value left by another test would otherwise
        // leak in here.
        connectInProgress()->set(false);
        m_previous = setUnhandledErrorHandler([this](std::exception_ptr) { ++unhandled; });
        guard = std::make_shared<StandInGuard>(clock);
    }
    ~ConnectToggleTest() override
    {
        // The installed handler captures this fixture and must be gone before the fixture is
        // destroyed.
        setUnhandledErrorHandler(m_previous);
        connectInProgress()->set(false);
    }

    ConnectToggleDeps deps()
    {
        return ConnectToggleDeps {
            .runTime = runTime,
            .initReady = initReady,
            .hasProfile = hasProfile,
            .guard = guard,
            // The controller: takes 2 s, then the core runs (or stops); or
            // fails without changing anything.
            .updateStatus = [this](bool isStart) -> QCoro::Task<> {
                // Recorded on entry, so requests lists attempts, including those that fail. The
                // coroutine reaches the fixture through the lambda's capture, so the lambda must
                // stay alive until the task ends.
                requests.append(isStart);
                co_await sleepOn(clock, 2s);
                if (controllerFails)
                    throw std::runtime_error("controller broke");
                // Zero already counts as running; only an empty value means the core is stopped.
                runTime->set(isStart ? std::optional<qint64>(0) : std::nullopt);
            },
            .debounce = [this](std::function<void()> fn) { clock.callAfter(300ms, std::move(fn)); },
            .scheduler = &clock,
        };
    }

    ManualScheduler clock;
    std::shared_ptr<reactive::Source<std::optional<qint64>>> runTime
        = reactive::Source<std::optional<qint64>>::make(std::nullopt);
    std::shared_ptr<reactive::Source<bool>> initReady = reactive::Source<bool>::make(true);
    std::shared_ptr<reactive::Source<bool>> hasProfile = reactive::Source<bool>::make(true);
    std::shared_ptr<StandInGuard> guard;
    QList<bool> requests;
    bool controllerFails = false;
    int unhandled = 0;

private:
    UnhandledErrorHandler m_previous;
};

TEST_F(ConnectToggleTest, OfTwoPressesTwoHundredMillisecondsApartOneCountsAndALaterPressDisconnects)
{
    ConnectToggleMixin toggle(deps());
    QList<bool> hook;
    toggle.setOnConnectStateChanged([&](bool on) { hook.append(on); });

    toggle.handleSwitchStart();
    EXPECT_TRUE(toggle.isStart());
    EXPECT_TRUE(connectInProgress()->get());
    EXPECT_EQ(guard->starts, 1);
    clock.advance(200ms);
    toggle.handleSwitchStart();
    EXPECT_TRUE(toggle.isStart());
    clock.advance(400ms); // 600 ms: the connect request is running in the controller
    EXPECT_EQ(requests, QList<bool> { true });
    // The connect entered the controller at 300 ms and ends at 2.3 s, so this press at 600 ms
    // overlaps it. Its disconnect enters at 900 ms and ends at 2.9 s, which makes the stop the
    // last write to the run time.
    toggle.handleSwitchStart();
    EXPECT_FALSE(toggle.isStart());
    EXPECT_FALSE(connectInProgress()->get());
    EXPECT_EQ(guard->stops, 1);
    // A press while the disconnect is pending is ignored.
    clock.advance(600ms);
    toggle.handleSwitchStart();
    clock.advance(10s);
    EXPECT_EQ(requests, (QList<bool> { true, false }));
    EXPECT_FALSE(toggle.isStart());
    EXPECT_FALSE(runTime->get().has_value());
    // The stand-in controller runs both requests at once, so the core's start
    // shows in between; the toggle ends with the core.
    ASSERT_GE(hook.size(), 2);
    // These two entries come from the presses themselves; how many follow as the core catches up
    // is left open, apart from the last one.
    EXPECT_EQ(hook.mid(0, 2), (QList<bool> { true, false }));
    EXPECT_FALSE(hook.last());
    EXPECT_EQ(unhandled, 0);
}

TEST_F(ConnectToggleTest, ConnectEndsOnWithTheCoreRunning)
{
    ConnectToggleMixin toggle(deps());
    toggle.handleSwitchStart();
    // Longer than the 300 ms delay plus the controller's 2 s, so the request has finished by now.
    clock.advance(3s);
    EXPECT_TRUE(toggle.isStart());
    EXPECT_TRUE(runTime->get().has_value());
    EXPECT_FALSE(connectInProgress()->get());
    // Ready again for a press to disconnect.
    toggle.handleSwitchStart();
    clock.advance(3s);
    EXPECT_FALSE(toggle.isStart());
    EXPECT_EQ(requests, (QList<bool> { true, false }));
}

TEST_F(ConnectToggleTest, ABlockedVerdictIsCheckedAgainThenPromptsAndTheToggleStaysOff)
{
    guard->local = kExpired;
    guard->fresh = kExpired;
    ConnectToggleMixin toggle(deps());
    toggle.handleSwitchStart();
    EXPECT_TRUE(toggle.checkingSubscription());
    EXPECT_TRUE(connectInProgress()->get());
    EXPECT_TRUE(toggle.flags().subscriptionCheck);
    // Still inside the one-second panel check, so a second press could start a second check if it
    // were not ignored.
    clock.advance(600ms);
    toggle.handleSwitchStart(); // ignored during the re-check
    clock.advance(2s);
    EXPECT_EQ(guard->freshChecks, 1);
    ASSERT_EQ(guard->prompts.size(), 1);
    EXPECT_EQ(guard->prompts.first(), kExpired);
    EXPECT_FALSE(toggle.isStart());
    EXPECT_FALSE(toggle.checkingSubscription());
    EXPECT_FALSE(connectInProgress()->get());
    EXPECT_TRUE(requests.isEmpty());
}

TEST_F(ConnectToggleTest, APanelThatNowAllowsConnectsWithoutASecondPress)
{
    // The fresh answer stays empty, so the panel overrules the local verdict.
    guard->local = kExpired;
    ConnectToggleMixin toggle(deps());
    toggle.handleSwitchStart();
    // The panel answers exactly at 1 s and the toggle turns on within this advance, while the
    // controller has yet to finish; the flag therefore stays set.
    clock.advance(1s);
    EXPECT_TRUE(toggle.isStart());
    EXPECT_TRUE(connectInProgress()->get());
    clock.advance(3s);
    EXPECT_EQ(requests, QList<bool> { true });
    EXPECT_TRUE(toggle.isStart());
    EXPECT_TRUE(guard->prompts.isEmpty());
}

TEST_F(ConnectToggleTest, AHostClosedDuringTheRecheckNeitherPromptsNorConnects)
{
    guard->local = kExpired;
    guard->fresh = kExpired;
    auto toggle = std::make_unique<ConnectToggleMixin>(deps());
    toggle->handleSwitchStart();
    // Destroys the toggle while the check is suspended. The fixture's pointer keeps the guard
    // alive, so the answer still arrives at 1 s but must find no one to act on it, and the shared
    // flag must not stay set.
    toggle.reset();
    clock.advance(3s);
    EXPECT_TRUE(guard->prompts.isEmpty());
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_FALSE(connectInProgress()->get());
}

TEST_F(ConnectToggleTest, AThrowingControllerLeavesTheToggleOffAndIsReportedOnce)
{
    controllerFails = true;
    ConnectToggleMixin toggle(deps());
    int changes = 0;
    toggle.setOnChanged([&] { ++changes; });
    toggle.handleSwitchStart();
    clock.advance(3s);
    EXPECT_FALSE(toggle.isStart());
    EXPECT_FALSE(connectInProgress()->get());
    // The controller throws after recording the request, and that single failure must reach the
    // handler once, not once per listener or layer.
    EXPECT_EQ(unhandled, 1);
    EXPECT_GT(changes, 0);
    // The toggle takes presses again.
    controllerFails = false;
    toggle.handleSwitchStart();
    clock.advance(3s);
    EXPECT_TRUE(toggle.isStart());
}

TEST_F(ConnectToggleTest, AFailingRecheckClearsTheCheckAndIsReported)
{
    guard->local = kExpired;
    guard->freshFails = true;
    ConnectToggleMixin toggle(deps());
    toggle.handleSwitchStart();
    clock.advance(2s);
    EXPECT_FALSE(toggle.checkingSubscription());
    EXPECT_FALSE(toggle.isStart());
    EXPECT_FALSE(connectInProgress()->get());
    // A check that fails is not taken as permission: no request goes out.
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_EQ(unhandled, 1);
}

TEST_F(ConnectToggleTest, TheToggleFollowsTheCoreStartedOrStoppedElsewhere)
{
    // Set before construction, so the toggle has to read the current state and not just wait for
    // changes.
    runTime->set(5000);
    ConnectToggleMixin toggle(deps());
    EXPECT_TRUE(toggle.isStart());
    QList<bool> hook;
    toggle.setOnConnectStateChanged([&](bool on) { hook.append(on); });
    runTime->set(std::nullopt);
    EXPECT_FALSE(toggle.isStart());
    EXPECT_EQ(guard->stops, 1);
    runTime->set(0);
    EXPECT_TRUE(toggle.isStart());
    runTime->set(1000); // still running: nothing new
    // The initial on state is missing because the hook was attached after construction, and moving
    // from 0 to 1000 adds no entry.
    EXPECT_EQ(hook, (QList<bool> { false, true }));
}

TEST_F(ConnectToggleTest, NotReadyTakesNoConnectAndReadinessChangesAreAnnounced)
{
    initReady->set(false);
    ConnectToggleMixin toggle(deps());
    int changes = 0;
    toggle.setOnChanged([&] { ++changes; });
    EXPECT_TRUE(toggle.flags().notReady);
    toggle.handleSwitchStart();
    clock.advance(1s);
    EXPECT_FALSE(toggle.isStart());
    initReady->set(true);
    // The count covers the earlier press too, so a press ignored for lack of readiness announces
    // nothing.
    EXPECT_EQ(changes, 1);
    // A missing profile alone makes the toggle not ready, even with initialisation done.
    hasProfile->set(false);
    EXPECT_TRUE(toggle.isNotReady());
    hasProfile->set(true);
    toggle.handleSwitchStart();
    EXPECT_TRUE(toggle.isStart());
}

TEST_F(ConnectToggleTest, ASkinsLiveBindingShowsTheToggle)
{
    auto owned = std::make_unique<ConnectToggleMixin>(deps());
    // The binding takes ownership of the toggle and watches the same run time that the controller
    // writes.
    LiveConnectBinding binding(runTime, std::move(owned));
    EXPECT_FALSE(binding.visual().on);
    binding.tap();
    // On at once, long before the controller finishes at 2.3 s.
    EXPECT_TRUE(binding.visual().on);
    clock.advance(3s);
    EXPECT_TRUE(binding.visual().on);
    EXPECT_EQ(requests, QList<bool> { true });
    clock.advance(1s);
    binding.tap();
    clock.advance(3s);
    EXPECT_FALSE(binding.visual().on);
}

} // namespace
} // namespace kestivo::test
