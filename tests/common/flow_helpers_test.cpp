/*
 * Drives the coroutine and timer helpers on one event loop: values bound to a flow, debouncing,
 * throttling, single-flight and latest-wins runs, and retries. Tests usually start tasks or
 * timers, check what has happened so far, then let the loop turn through await, spin or waitUntil
 * and check again. Callbacks and task bodies record into locals captured by reference, so those
 * locals have to outlive the work. The pauses are chosen relative to each other, so changing one
 * can alter the order a test relies on.
 */
#include "common/async/debouncer.h"
#include "common/async/flow_await.h"
#include "common/async/flow_context.h"
#include "common/async/latest_wins_serializer.h"
#include "common/async/retry.h"
#include "common/async/single_flight.h"
#include "common/async/throttler.h"
#include "common/async/unhandled_error.h"
#include "support/async_test.h"
#include "support/qt_printers.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kestivo;
using namespace std::chrono_literals;
using kestivo::test::await;
using kestivo::test::spin;
using kestivo::test::waitUntil;

namespace {

const QString kCid = QStringLiteral("cid");

// The id seen by the code running now; it is empty outside any flow.
QString currentCid()
{
    return FlowContext::current().value(kCid).toString();
}

/// A task that ends after the given time, recording the flow's id at each step.
QCoro::Task<QString> steps(QStringList* trace, QString name, std::chrono::milliseconds pause)
{
    // The name is taken by value, so it lives in the coroutine frame across the pause. The trace
    // is only pointed to and must outlive the task.
    trace->append(name + QLatin1Char(':') + currentCid());
    co_await sleepFor(pause);
    trace->append(name + QLatin1Char(':') + currentCid());
    co_return currentCid();
}

} // namespace

TEST(FlowContext, TwoInterleavedFlowsKeepTheirOwnValues)
{
    QStringList trace;
    QString debouncedCid;

    // The captures live in the lambda object, not in the coroutine frame, so flow must stay alive
    // until both tasks have ended.
    auto flow
        = [&](QString name, std::chrono::milliseconds first, std::chrono::milliseconds second) -> QCoro::Task<QString> {
        co_await sleepFor(first);
        const auto inner = co_await steps(&trace, name, second);
        EXPECT_EQ(inner, currentCid());
        if (name == QLatin1String("a")) {
            Debouncer d;
            bool ran = false;
            d.call(
                FunctionTag::checkIp,
                [&] {
                    debouncedCid = currentCid();
                    ran = true;
                },
                20ms);
            // The debouncer is local to this branch; waiting here keeps it and the captured flag
            // alive until the callback has run.
            while (!ran)
                co_await sleepFor(5ms);
        }
        co_return currentCid();
    };

    // a: sleeps 10, 40; b: sleeps 20, 10 -> their slices interleave on the one loop.
    auto a = runInFlow(kCid, QStringLiteral("connect-1"), [&] { return flow(QStringLiteral("a"), 10ms, 40ms); });
    auto b = runInFlow(kCid, QStringLiteral("login-2"), [&] { return flow(QStringLiteral("b"), 20ms, 10ms); });
    EXPECT_EQ(currentCid(), QString()) << "outside the flows nothing is set";

    // b is awaited first because it ends first, at about 30 ms against 50 ms for a.
    EXPECT_EQ(await(std::move(b)), QStringLiteral("login-2"));
    EXPECT_EQ(await(std::move(a)), QStringLiteral("connect-1"));
    EXPECT_EQ(debouncedCid, QStringLiteral("connect-1")) << "a timer callback runs in the flow that set it";
    // a records at about 10 and 50 ms, b at about 20 and 30 ms, so both of b's entries fall
    // between those of a. An id kept in one shared variable would leak from one flow into the
    // other here.
    EXPECT_EQ(trace, (QStringList { "a:connect-1", "b:login-2", "b:login-2", "a:connect-1" }));
    EXPECT_EQ(currentCid(), QString());
}

TEST(FlowContext, InnerValueShadowsOuter)
{
    FlowContextScope outer(FlowContext::current().with(kCid, QStringLiteral("outer")));
    auto inner = runInFlow(kCid, QStringLiteral("inner"), [&]() -> QCoro::Task<QString> {
        co_await sleepFor(1ms);
        co_return currentCid();
    });
    // The inner flow has been created but not yet awaited; its value must not reach the code that
    // started it.
    EXPECT_EQ(currentCid(), QStringLiteral("outer"));
    EXPECT_EQ(await(std::move(inner)), QStringLiteral("inner"));
}

TEST(Debouncer, OnlyTheLastCallOfABurstRunsAfterTheQuietPeriod)
{
    Debouncer d;
    QStringList ran;
    QElapsedTimer clock;
    clock.start();
    qint64 lastCall = 0;
    for (int i = 1; i <= 3; ++i) {
        // The index is captured by value because the function runs after the loop has moved on.
        // Calls come 60 ms apart, inside the 200 ms quiet period, so each one pushes the run back.
        d.call(
            FunctionTag::updateGroups, [&ran, i] { ran.append(QString::number(i)); }, 200ms);
        lastCall = clock.elapsed();
        spin(60ms);
    }
    EXPECT_TRUE(ran.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !ran.isEmpty(); }));
    // Allows 10 ms for timer rounding and for the clock being read just after the call.
    EXPECT_GE(clock.elapsed() - lastCall, 190);
    // Longer than another quiet period, so a leftover run of an earlier call would show up.
    spin(250ms);
    EXPECT_EQ(ran, QStringList { "3" }) << "the third call's function, once";
}

TEST(Debouncer, TagsAreIndependentAndCancelIsHarmless)
{
    Debouncer d;
    QStringList ran;
    d.cancel(FunctionTag::logs); // nothing pending
    d.call(
        FunctionTag::applyProfile, [&] { ran.append(QStringLiteral("apply")); }, 50ms);
    d.call(
        FunctionTag::changeProxy, [&] { ran.append(QStringLiteral("change")); }, 50ms);
    d.call(
        FunctionTag::savePreferences, [&] { ran.append(QStringLiteral("save")); }, 50ms);
    d.cancel(FunctionTag::savePreferences);
    ASSERT_TRUE(waitUntil([&] { return ran.size() == 2; }));
    // Gives the cancelled save time to appear if cancelling had not worked.
    spin(100ms);
    // Two timers of equal length may fire in either order, so the order is not part of the check.
    ran.sort();
    EXPECT_EQ(ran, (QStringList { "apply", "change" }));
    EXPECT_FALSE(d.isPending(FunctionTag::applyProfile));
}

TEST(Debouncer, AFailingFunctionGoesToTheUnhandledErrorHandler)
{
    QString reported;
    // The handler is global and captures a local, so the previous one has to be put back before
    // the test returns. That is why the wait below uses EXPECT, which carries on after a failure,
    // and not ASSERT.
    auto previous = setUnhandledErrorHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            reported = QString::fromUtf8(ex.what());
        }
    });
    Debouncer d;
    d.call(
        FunctionTag::checkIp, [] { throw std::runtime_error("boom"); }, 10ms);
    EXPECT_TRUE(waitUntil([&] { return !reported.isEmpty(); }));
    EXPECT_EQ(reported, QStringLiteral("boom"));
    setUnhandledErrorHandler(previous);
}

TEST(Throttler, FirstCallOfABurstWins)
{
    Throttler t;
    QStringList ran;
    // call answers false when it opens a window and true when one is already open. The first
    // function runs at the end of the window, not at once, and functions passed in the meantime
    // are dropped.
    EXPECT_FALSE(t.call(
        FunctionTag::logs, [&] { ran.append(QStringLiteral("first")); }, 150ms));
    spin(50ms);
    EXPECT_TRUE(t.call(
        FunctionTag::logs, [&] { ran.append(QStringLiteral("second")); }, 150ms));
    EXPECT_TRUE(ran.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !ran.isEmpty(); }));
    spin(150ms);
    EXPECT_EQ(ran, QStringList { "first" });
    // A new window opens after the first one ended.
    EXPECT_FALSE(t.call(
        FunctionTag::logs, [&] { ran.append(QStringLiteral("third")); }, 10ms));
    // The third function was accepted, but cancelling before its 10 ms are over drops it.
    t.cancel(FunctionTag::logs);
    spin(50ms);
    EXPECT_EQ(ran, QStringList { "first" });
}

TEST(SingleFlight, ARunInFlightSkipsNewRunsAndFailureClearsTheMark)
{
    SingleFlight flight;
    int started = 0;
    auto slow = [&]() -> QCoro::Task<> {
        ++started;
        co_await sleepFor(100ms);
    };
    auto first = flight.run(slow);
    // The run has already begun without being awaited, since a QCoro task executes up to its first
    // suspension when created.
    EXPECT_TRUE(flight.isRunning());
    await(flight.run(slow)); // returns without waiting for the first run
    EXPECT_TRUE(flight.isRunning()) << "the first run is still in flight";
    EXPECT_EQ(started, 1);
    await(std::move(first));
    EXPECT_FALSE(flight.isRunning());

    auto failing = []() -> QCoro::Task<> {
        co_await sleepFor(1ms);
        throw std::runtime_error("failed");
    };
    // The error reaches the caller and the mark is cleared as well; a mark left set would make
    // each later run be skipped.
    EXPECT_THROW(await(flight.run(failing)), std::runtime_error);
    EXPECT_FALSE(flight.isRunning());
    await(flight.run(slow));
    // Two, not three: the run skipped while the first was in flight never entered the body.
    EXPECT_EQ(started, 2);
}

TEST(LatestWinsSerializer, WaitingCallersShareTheNewestRun)
{
    LatestWinsSerializer<QString, QString> serializer;
    QStringList bodiesRun;
    auto body = [&](QString params) -> QCoro::Task<QString> {
        // Recorded before the pause, so the list shows the order in which bodies start, not the
        // order in which they end.
        bodiesRun.append(params);
        co_await sleepFor(30ms);
        co_return QStringLiteral("done ") + params;
    };

    auto a = serializer.run(QStringLiteral("A"), body);
    // A is still running, so B only waits. C then takes B's place, and both callers receive C's
    // result.
    auto b = serializer.run(QStringLiteral("B"), body);
    auto c = serializer.run(QStringLiteral("C"), body);
    EXPECT_EQ(bodiesRun, QStringList { "A" });

    EXPECT_EQ(await(std::move(a)), QStringLiteral("done A"));
    EXPECT_EQ(bodiesRun, (QStringList { "A", "C" })) << "C started before A's caller resumed; B never runs";
    EXPECT_EQ(await(std::move(b)), QStringLiteral("done C"));
    EXPECT_EQ(await(std::move(c)), QStringLiteral("done C"));
    EXPECT_EQ(bodiesRun, (QStringList { "A", "C" }));
    EXPECT_FALSE(serializer.isRunning());

    // Idle again: the next call runs at once.
    EXPECT_EQ(await(serializer.run(QStringLiteral("D"), body)), QStringLiteral("done D"));
}

TEST(LatestWinsSerializer, AFailedRunStillStartsTheWaitingOneAndErrorsReachTheirCallers)
{
    LatestWinsSerializer<int, int> serializer;
    QList<int> bodiesRun;
    auto body = [&](int n) -> QCoro::Task<int> {
        bodiesRun.append(n);
        co_await sleepFor(20ms);
        // Fails only after the pause, so the next call arrives while this run is still in flight.
        if (n < 0)
            throw std::runtime_error("negative");
        co_return n * 10;
    };

    auto failing = serializer.run(-1, body);
    auto waiting = serializer.run(2, body);
    EXPECT_THROW(await(std::move(failing)), std::runtime_error);
    EXPECT_EQ(await(std::move(waiting)), 20);
    EXPECT_EQ(bodiesRun, (QList<int> { -1, 2 }));

    // The reverse case: the run in flight succeeds and the waiting one fails. Each caller gets its
    // own outcome, 10 for the first and the error for the second.
    auto ok = serializer.run(1, body);
    auto waitingForFailure = serializer.run(-2, body);
    EXPECT_EQ(await(std::move(ok)), 10);
    EXPECT_THROW(await(std::move(waitingForFailure)), std::runtime_error);
}

TEST(LatestWinsSerializer, TheWaitingBodyRunsInItsOwnCallersFlow)
{
    const QString key = QStringLiteral("cid");
    LatestWinsSerializer<QString, QString> serializer;
    QStringList seen;
    auto body = [&](QString params) -> QCoro::Task<QString> {
        // Noted before and after the pause, to show that the flow holds across a suspension. C
        // starts when A's run ends, so without a switch of flow it would carry flow-a.
        seen.append(params + u'@' + FlowContext::current().value(key).toString());
        co_await sleepFor(20ms);
        seen.append(params + u'@' + FlowContext::current().value(key).toString());
        co_return params;
    };
    auto call = [&](const char* params, const char* cid) {
        auto start = [&] { return serializer.run(QString::fromLatin1(params), body); };
        return runInFlow(key, QString::fromLatin1(cid), start);
    };

    auto a = call("A", "flow-a");
    auto b = call("B", "flow-b");
    auto c = call("C", "flow-c");
    await(std::move(a));
    await(std::move(b));
    await(std::move(c));
    // B appears nowhere, as C replaced it while it waited.
    EXPECT_EQ(seen, (QStringList { "A@flow-a", "A@flow-a", "C@flow-c", "C@flow-c" }));
}

TEST(Retry, RetriesWhileThePredicateHoldsAtMostThreeTimes)
{
    int calls = 0;
    auto task = [&]() -> QCoro::Task<QList<int>> {
        ++calls;
        co_await sleepFor(1ms);
        // The result carries the number of the run, so the list { 3 } proves that the last result
        // is returned, not the first.
        co_return QList<int> { calls };
    };

    // The predicate says whether to try again. It always holds here, so only the limit of three
    // ends the loop.
    auto result = await(retry<QList<int>>(task, [](const QList<int>&) { return true; }));
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(result, QList<int> { 3 }) << "the third result";

    calls = 0;
    // The first list holds one number and is not empty, so the predicate fails and one run is
    // enough.
    await(retry<QList<int>>(task, [](const QList<int>& list) { return list.isEmpty(); }));
    EXPECT_EQ(calls, 1);

    calls = 0;
    // The co_return is never reached, but it makes the lambda a coroutine: the exception is then
    // stored in the task and rethrown when awaited, instead of leaving the call directly.
    auto failing = [&]() -> QCoro::Task<QList<int>> {
        ++calls;
        throw std::runtime_error("down");
        co_return QList<int> {};
    };
    EXPECT_THROW(await(retry<QList<int>>(failing, [](const QList<int>&) { return true; })), std::runtime_error);
    EXPECT_EQ(calls, 1) << "a failure passes at once";
}
