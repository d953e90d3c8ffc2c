/*
 * Checks two helpers for network changes on a clock that moves only when told to, so limits can be
 * tested to the millisecond. The gate marks a transition from begin until a quiet time after the
 * last end, and holds back waiters meanwhile. The coordinator gathers a burst of network events
 * into one handler call, tells it whether the network was handed over, and lets calls run one
 * after another. Work is started first and the clock then advanced, which runs whatever falls due.
 */
#include "common/async/network_transition_gate.h"
#include "desktop/network_change_coordinator.h"

#include "common/async/detached_task.h"
#include "support/async_test.h"
#include "support/manual_scheduler.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

// A waiter on the gate that records when (on the manual clock) it was let go.
struct Waiter {
    std::optional<bool> result;
    Scheduler::TimePoint at {};
};

// Runs detached and keeps references, so the gate, the clock and the waiter must outlive the wait.
QCoro::Task<> waitOn(NetworkTransitionGate& gate, ManualScheduler& clock, Waiter& waiter)
{
    waiter.result = co_await gate.waitUntilSettled();
    waiter.at = clock.now();
}

TEST(NetworkTransitionGate, ReBeginInsideSettleWindowKeepsWaitersAndRaisesEpochTwice)
{
    ManualScheduler clock;
    NetworkTransitionGate gate(clock);
    EXPECT_FALSE(gate.transitioning());
    gate.begin();
    Waiter waiter;
    detachTask(waitOn(gate, clock, waiter));
    gate.end();
    clock.advance(500ms);
    EXPECT_TRUE(gate.transitioning());
    // Falls 500 ms into the settle time of 800 ms. The pending settling has to be dropped;
    // otherwise the gate would open 300 ms later, in the middle of the new transition.
    gate.begin();
    clock.advance(2000ms);
    EXPECT_TRUE(gate.transitioning());
    EXPECT_FALSE(waiter.result);
    gate.end();
    const auto secondEnd = clock.now();
    clock.advance(799ms);
    EXPECT_TRUE(gate.transitioning());
    EXPECT_FALSE(waiter.result);
    clock.advance(1ms);
    EXPECT_FALSE(gate.transitioning());
    ASSERT_TRUE(waiter.result);
    EXPECT_TRUE(*waiter.result);
    // Counted from the second end. The whole wait was 500 + 2000 + 800 = 3300 ms, well below the
    // cap of 8 seconds, so it was the settling that released the waiter.
    EXPECT_EQ(waiter.at - secondEnd, 800ms);
    EXPECT_EQ(gate.epoch(), 2);
}

TEST(NetworkTransitionGate, NestedTracksSettleAfterTheOuterOneAndErrorsStillClose)
{
    ManualScheduler clock;
    NetworkTransitionGate gate(clock);
    auto innerDone = Completer<bool>::create();
    auto outerDone = Completer<bool>::create();
    // Fails after it has been let go; track must close its transition and still pass the error on
    // to the catch in outer.
    std::function<QCoro::Task<int>()> inner = [innerDone]() -> QCoro::Task<int> {
        co_await innerDone->future();
        throw std::runtime_error("rebuild failed");
    };
    std::function<QCoro::Task<>()> outer = [&]() -> QCoro::Task<> {
        try {
            co_await gate.track<int>(inner);
        } catch (const std::runtime_error&) { }
        co_await outerDone->future();
    };
    auto outerTask = gate.track<void>(outer);
    EXPECT_EQ(gate.epoch(), 1);
    innerDone->complete(true);
    // Far longer than the settle time, so if the end of the inner transition had started it, the
    // gate would be open by now.
    clock.advance(5s);
    EXPECT_TRUE(gate.transitioning()) << "the outer transition is still open";
    outerDone->complete(true);
    clock.advance(799ms);
    EXPECT_TRUE(gate.transitioning());
    clock.advance(1ms);
    EXPECT_FALSE(gate.transitioning());
    // The nested transition did not raise the epoch; only opening from the closed state does, or a
    // new begin while settling.
    EXPECT_EQ(gate.epoch(), 1);
    // An unbalanced end changes nothing.
    gate.end();
    gate.begin();
    // If the extra end had pushed the count of open transitions below zero, this begin would not
    // have opened a new one.
    EXPECT_EQ(gate.epoch(), 2);
    gate.end();
}

TEST(NetworkTransitionGate, WaitIsCappedAtEightSecondsAndFreeWhenIdle)
{
    ManualScheduler clock;
    NetworkTransitionGate gate(clock);
    Waiter idle;
    detachTask(waitOn(gate, clock, idle));
    // The result is there without any move of the clock: an idle gate does not suspend the caller,
    // and false says that there was nothing to wait for.
    ASSERT_TRUE(idle.result);
    EXPECT_FALSE(*idle.result);

    gate.begin();
    const auto start = clock.now();
    Waiter stuck;
    detachTask(waitOn(gate, clock, stuck));
    clock.advance(7999ms);
    EXPECT_FALSE(stuck.result);
    // One jump far past the cap. Timers run at the time they fall due, so the waiter still notes 8
    // s and not the end of the jump.
    clock.advance(60s);
    ASSERT_TRUE(stuck.result);
    EXPECT_TRUE(*stuck.result);
    EXPECT_EQ(stuck.at - start, 8s);
    // The cap frees the waiter but does not close the transition. A true result therefore means
    // that the caller waited, not that the network has settled.
    EXPECT_TRUE(gate.transitioning());
    gate.end();
}

TEST(NetworkTransitionGate, RecentlyTransitionedForTenSecondsAfterTheLastEnd)
{
    ManualScheduler clock;
    NetworkTransitionGate gate(clock);
    EXPECT_FALSE(gate.recentlyTransitioned());
    gate.begin();
    EXPECT_TRUE(gate.recentlyTransitioned());
    gate.end();
    clock.advance(9s);
    EXPECT_TRUE(gate.recentlyTransitioned());
    // Nine seconds after the end the gate is long settled, so this returns without the clock
    // moving. True tells that a transition was recent, even with no wait left.
    EXPECT_TRUE(await(gate.settleForReplay()));
    clock.advance(2s);
    EXPECT_FALSE(gate.recentlyTransitioned());
    EXPECT_FALSE(await(gate.settleForReplay()));
}

// The coordinator is declared last because its callbacks use the log, the calls and the body; it
// is destroyed before them. Each call is recorded before body runs, so a body sees size 1 during
// the first call.
struct Coordinated {
    ManualScheduler clock;
    QStringList log;
    QList<bool> calls;
    std::function<QCoro::Task<>(bool)> body = [](bool) -> QCoro::Task<> { co_return; };
    NetworkChangeCoordinator coordinator { [this](bool handover) -> QCoro::Task<> {
                                              calls.append(handover);
                                              return body(handover);
                                          },
                                           [this](const QString& line) { log.append(line); }, clock };
};

TEST(NetworkChangeCoordinator, ABurstRunsTheHandlerOnceAfterTheLastEvent)
{
    Coordinated c;
    c.coordinator.onNetworkEvent(QStringLiteral("A"));
    c.clock.advance(300ms);
    c.coordinator.onNetworkEvent(QStringLiteral("A"));
    c.clock.advance(300ms);
    c.coordinator.onNetworkEvent(QStringLiteral("A"));
    // By now 1599 ms have passed since the first event but only 999 ms since the last. Each event
    // starts the wait of one second anew, so nothing may have run yet.
    c.clock.advance(999ms);
    EXPECT_TRUE(c.calls.isEmpty());
    c.clock.advance(1ms);
    EXPECT_EQ(c.calls, QList<bool> { false });
    c.clock.advance(10s);
    EXPECT_EQ(c.calls.size(), 1);
}

TEST(NetworkChangeCoordinator, HandoverOnlyBetweenTwoKnownNetworks)
{
    Coordinated c;
    c.coordinator.onNetworkEvent(QStringLiteral("A"));
    c.clock.advance(1s);
    c.coordinator.onNetworkEvent(QStringLiteral("B"));
    c.clock.advance(1s);
    c.coordinator.onNetworkEvent(std::nullopt);
    c.clock.advance(1s);
    c.coordinator.onNetworkEvent(QStringLiteral("B"));
    c.clock.advance(1s);
    // The first network has no predecessor, and A to B is a handover. Losing the network is not
    // one, and neither is the return to B, because the step before it was no network; the B seen
    // earlier is not remembered.
    EXPECT_EQ(c.calls, (QList<bool> { false, true, false, false }));
}

TEST(NetworkChangeCoordinator, AnOverrunningHandlerIsLoggedAndWaitedForBeforeTheNextCall)
{
    Coordinated c;
    bool slowFinished = false;
    c.body = [&](bool) -> QCoro::Task<> {
        if (c.calls.size() == 1) {
            // The call starts at 1 s and so ends at 21 s, beyond the 15 seconds a handler is
            // given.
            co_await sleepOn(c.clock, 20s);
            slowFinished = true;
        }
    };
    c.coordinator.onNetworkEvent(QStringLiteral("A"));
    c.clock.advance(1s);
    ASSERT_EQ(c.calls.size(), 1);
    c.clock.advance(15s);
    // At 16 s the limit is reached. The line says that handling timed out and is ignored, but the
    // handler itself goes on.
    ASSERT_EQ(c.log.size(), 1);
    EXPECT_TRUE(c.log.first().startsWith(QStringLiteral("[netchange] 处理超时(忽略): ")));
    // The next event's run waits for the late call before calling again.
    c.coordinator.onNetworkEvent(QStringLiteral("A"));
    // At 17 s the second event is due, yet the first call still runs until 21 s. Giving up on a
    // slow handler must not let two calls overlap.
    c.clock.advance(1s);
    EXPECT_EQ(c.calls.size(), 1);
    EXPECT_FALSE(slowFinished);
    c.clock.advance(3s);
    EXPECT_FALSE(slowFinished);
    c.clock.advance(1s);
    EXPECT_TRUE(slowFinished);
    // The late call ends and the waiting run calls the handler in the same step of the clock.
    EXPECT_EQ(c.calls.size(), 2);
}

TEST(NetworkChangeCoordinator, HandlerErrorsAreLoggedAndDoNotStopLaterRuns)
{
    Coordinated c;
    c.body = [&](bool) -> QCoro::Task<> {
        if (c.calls.size() == 1)
            throw std::runtime_error("dns flush failed");
        // Needed to make the lambda a coroutine, so that the error arrives through the task the
        // coordinator awaits.
        co_return;
    };
    c.coordinator.onNetworkEvent(QStringLiteral("A"));
    c.clock.advance(1s);
    ASSERT_EQ(c.log.size(), 1);
    EXPECT_EQ(c.log.first(), QStringLiteral("[netchange] 处理失败(忽略): dns flush failed"));
    c.coordinator.onNetworkEvent(QStringLiteral("A"));
    c.clock.advance(1s);
    // The error ended only the first run; the queue of runs must not stay blocked by it.
    EXPECT_EQ(c.calls.size(), 2);
}

TEST(NetworkChangeCoordinator, AHandlerThatOutlivesTheCoordinatorEndsQuietly)
{
    ManualScheduler clock;
    auto release = Completer<bool>::create();
    auto coordinator = std::make_unique<NetworkChangeCoordinator>(
        [release](bool) -> QCoro::Task<> { co_await release->future(); }, [](const QString&) {}, clock);
    coordinator->onNetworkEvent(QStringLiteral("A"));
    clock.advance(1s);
    // The handler is suspended at this point, and the shared completer keeps what it waits for
    // alive.
    coordinator.reset();
    // The run under way resumes after its owner is gone and must not touch it.
    release->complete(true);
    // Goes past the 15-second handler limit as well, so a timer left behind by the destroyed
    // coordinator would fire here. There is no value to compare; the test passes if nothing
    // touches the dead object.
    clock.advance(20s);
}

} // namespace
