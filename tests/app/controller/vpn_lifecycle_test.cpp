// The lifecycle on its own: the listener wait, the start time and the 1 s
// loop, with a stand-in listener and ticks the test controls.

#include "app/connect/vpn_lifecycle.h"
#include "common/async/completer.h"
#include "common/async/detached_task.h"
#include "support/async_test.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

struct Harness {
    int listenerRequests = 0;
    int answerAt = 1;
    int ticks = 0;
    QStringList errors;
    QStringList issues;
    std::shared_ptr<Completer<bool>> holdTick;
    int holdAtTick = 0;
    std::unique_ptr<VpnLifecycleService> lifecycle;

    Harness()
    {
        VpnLifecycleService::Services services {
            .startListener = [this]() -> QCoro::Task<bool> { co_return ++listenerRequests >= answerAt; },
            .stopListener = []() -> QCoro::Task<bool> { co_return true; },
            .showError = [this](const QString& text) { errors.append(text); },
            .reportIssue = [this](const QString& type, const QString& detail) { issues.append(type + "/" + detail); },
            .log = [](const QString&) {},
        };
        services.listenerRetryWait = 20ms;
        services.tickInterval = 50ms;
        lifecycle = std::make_unique<VpnLifecycleService>(services);
    }
    QList<VpnLifecycleService::Tick> tickList()
    {
        return { [this]() -> QCoro::Task<> {
            ++ticks;
            if (holdTick && ticks == holdAtTick)
                co_await holdTick->future();
        } };
    }
};

TEST(VpnLifecycle, TheListenerIsAskedUpToNineTimes)
{
    Harness late;
    late.answerAt = 4;
    await(late.lifecycle->handleStart(late.tickList()));
    EXPECT_EQ(late.listenerRequests, 4);
    EXPECT_TRUE(late.lifecycle->startTime());
    EXPECT_EQ(late.ticks, 1) << "the first tick runs inside the start";
    late.lifecycle->stopUpdateTasks();

    Harness never;
    never.answerAt = 100;
    await(never.lifecycle->handleStart(never.tickList()));
    EXPECT_EQ(never.listenerRequests, 9);
    EXPECT_FALSE(never.lifecycle->startTime());
    EXPECT_FALSE(never.lifecycle->isStart());
    EXPECT_EQ(never.errors.size(), 1);
    EXPECT_EQ(never.issues, QStringList { "core_not_ready/listener_timeout_3s" });
    EXPECT_EQ(never.ticks, 0);
}

TEST(VpnLifecycle, AFurtherStartKeepsTheStartTimeAndTheOneLoop)
{
    Harness h;
    await(h.lifecycle->handleStart(h.tickList()));
    const auto first = h.lifecycle->startTime();
    ASSERT_TRUE(first);
    spin(20ms);
    await(h.lifecycle->handleStart(h.tickList()));
    EXPECT_EQ(h.lifecycle->startTime(), first);
    // One loop: each tick comes 50 ms after the last one ended, so five
    // more take at least 250 ms (a second loop would halve that).
    const int before = h.ticks;
    QElapsedTimer elapsed;
    elapsed.start();
    ASSERT_TRUE(waitUntil([&] { return h.ticks - before >= 5; }));
    EXPECT_GE(elapsed.elapsed(), 180);
    await(h.lifecycle->handleStop());
    EXPECT_FALSE(h.lifecycle->startTime());
}

TEST(VpnLifecycle, AStopDuringATickEndsTheLoop)
{
    Harness h;
    h.holdTick = Completer<bool>::create();
    h.holdAtTick = 2;
    await(h.lifecycle->handleStart(h.tickList()));
    ASSERT_TRUE(waitUntil([&] { return h.ticks == 2; }));
    // The second tick is running: its timer has fired, nothing is armed.
    EXPECT_FALSE(h.lifecycle->loopArmed());
    await(h.lifecycle->handleStop());
    h.holdTick->complete(true);
    spin(400ms);
    EXPECT_EQ(h.ticks, 2);
    EXPECT_FALSE(h.lifecycle->loopArmed());

    // A later start runs a loop again.
    await(h.lifecycle->handleStart(h.tickList()));
    ASSERT_TRUE(waitUntil([&] { return h.ticks >= 5; }));
    h.lifecycle->stopUpdateTasks();
}

TEST(VpnLifecycle, AStartWhoseTokenMovedRecordsNothing)
{
    Harness h;
    h.answerAt = 3;
    auto start = h.lifecycle->handleStart(h.tickList());
    // A stop is requested while the listener is still awaited.
    h.lifecycle->cancelPendingStart();
    await(std::move(start));
    EXPECT_FALSE(h.lifecycle->startTime());
    EXPECT_EQ(h.ticks, 0);
    EXPECT_TRUE(h.errors.isEmpty());
}

TEST(VpnLifecycle, AStartGivenUpWhileTheListenerFailsShowsNothing)
{
    Harness h;
    h.answerAt = 100;
    auto start = h.lifecycle->handleStart(h.tickList());
    ASSERT_TRUE(waitUntil([&] { return h.listenerRequests >= 2; }));
    // A disconnect was pressed (or the watchdog gave the attempt up): the
    // attempt has nothing left to report and asks the listener no more.
    h.lifecycle->cancelPendingStart();
    await(std::move(start));
    EXPECT_FALSE(h.lifecycle->startTime());
    EXPECT_TRUE(h.errors.isEmpty());
    EXPECT_TRUE(h.issues.isEmpty());
    EXPECT_LT(h.listenerRequests, 9);
}

TEST(VpnLifecycle, AFailedFurtherStartEndsTheRunningLoop)
{
    Harness h;
    await(h.lifecycle->handleStart(h.tickList()));
    ASSERT_TRUE(h.lifecycle->loopArmed());
    h.answerAt = 1000;
    await(h.lifecycle->handleStart(h.tickList()));
    EXPECT_FALSE(h.lifecycle->startTime());
    EXPECT_EQ(h.errors.size(), 1);
    // Disconnected: no tick keeps polling the core.
    const int ticks = h.ticks;
    spin(300ms);
    EXPECT_EQ(h.ticks, ticks);
    EXPECT_FALSE(h.lifecycle->loopArmed());
}

} // namespace
