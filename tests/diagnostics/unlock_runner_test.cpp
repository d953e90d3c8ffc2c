// The runner over probes of the test's own making, on a clock the test
// moves: time-outs, the one retry, and a run cut off while under way.

#include "common/async/completer.h"
#include "diagnostics/unlock_runner.h"
#include "support/async_test.h"
#include "support/manual_scheduler.h"

#include <gtest/gtest.h>

#include <deque>

namespace kestivo::test {
namespace {

using namespace std::chrono_literals;

/// A probe whose attempts end as the test scripts them: with a verdict, an
/// error, or only when the test says so.
struct ScriptedProbe {
    UnlockService service;
    // Taken from the front, one per start. A probe needs as many entries here as the runner will
    // start attempts, since front() on an empty deque is undefined.
    std::deque<std::function<QCoro::Task<UnlockResult>()>> attempts;
    int started = 0;
};

// Runs the checks without HTTP or real time. A test scripts its probes, calls run(), then moves
// `clock` or completes gates and looks at `reported` and the `started` counts.
class UnlockRunner : public ::testing::Test {
protected:
    UnlockProbeEntry entry(ScriptedProbe& probe)
    {
        // The probe is captured by reference, so it must outlive the run; the counts can then be
        // read from the test's own variable.
        return { probe.service, [&probe](UnlockHttpRef) -> QCoro::Task<UnlockResult> {
                    ++probe.started;
                    // Moved out before the pop destroys the deque's element. `next` itself dies on
                    // return, so a scripted coroutine may use its captures only before it first
                    // suspends; QCoro tasks start at once, which makes that possible.
                    auto next = std::move(probe.attempts.front());
                    probe.attempts.pop_front();
                    return next();
                } };
    }
    static std::function<QCoro::Task<UnlockResult>()> answer(UnlockResult result)
    {
        return [result]() -> QCoro::Task<UnlockResult> { co_return result; };
    }
    static std::function<QCoro::Task<UnlockResult>()> throwing()
    {
        return []() -> QCoro::Task<UnlockResult> {
            throw std::runtime_error("boom");
            // Never reached, but the co_return makes the lambda a coroutine, so the exception is
            // kept in the task and surfaces when awaited, not at the call.
            co_return UnlockResult {};
        };
    }
    /// Ends only when `gate` completes.
    static std::function<QCoro::Task<UnlockResult>()> waitingOn(std::shared_ptr<Completer<UnlockResult>> gate)
    {
        return [gate]() -> QCoro::Task<UnlockResult> { co_return co_await gate->future(); };
    }

    QCoro::Task<> run(QList<UnlockProbeEntry> probes)
    {
        UnlockRunOptions options;
        options.probes = std::move(probes);
        options.scheduler = &clock;
        // No HTTP client is passed, as the scripted probes ignore theirs. The second callback
        // reads `stale` at each call, so a test can turn a run stale while it is under way.
        return runUnlockChecks(
            nullptr, [this](const UnlockResult& r) { reported << r; }, [this] { return stale; }, options);
    }

    ManualScheduler clock;
    QList<UnlockResult> reported;
    bool stale = false;
};

TEST_F(UnlockRunner, RetriesOnlyNetworkFailuresAndTimeOutsAndReportsOnce)
{
    const UnlockResult ok { UnlockService::claude, UnlockStatus::available, QStringLiteral("JP"), {}, {} };
    ScriptedProbe networkThenOk { UnlockService::claude,
                                  { answer(unlockFailed(UnlockService::claude, UnlockReason::network)), answer(ok) } };
    ScriptedProbe throwsThenOk {
        UnlockService::gemini,
        { throwing(), answer(UnlockResult { UnlockService::gemini, UnlockStatus::available, {}, {}, {} }) }
    };
    ScriptedProbe badResponse { UnlockService::spotify,
                                { answer(unlockFailed(UnlockService::spotify, UnlockReason::badResponse)) } };
    ScriptedProbe httpStatus { UnlockService::tiktok,
                               { answer(unlockFailed(UnlockService::tiktok, UnlockReason::httpStatus, "500")) } };
    ScriptedProbe unavailable { UnlockService::netflix,
                                { answer(
                                    UnlockResult { UnlockService::netflix, UnlockStatus::unavailable, {}, {}, {} }) } };
    // One gate per attempt, so that the first attempt and its retry both hang until the clock ends
    // them.
    auto hang1 = Completer<UnlockResult>::create();
    auto hang2 = Completer<UnlockResult>::create();
    ScriptedProbe timesOutTwice { UnlockService::chatgpt, { waitingOn(hang1), waitingOn(hang2) } };

    auto task = run({ entry(networkThenOk), entry(throwsThenOk), entry(badResponse), entry(httpStatus),
                      entry(unavailable), entry(timesOutTwice) });
    // Two of these five needed a second attempt, so the retry too happened without the clock
    // moving.
    EXPECT_EQ(reported.size(), 5) << "the ones that answered at once";
    EXPECT_EQ(timesOutTwice.started, 1);
    // One millisecond short of the limit nothing changes; at 10,000 ms the first attempt is given
    // up and the second starts.
    clock.advance(9999ms);
    EXPECT_EQ(timesOutTwice.started, 1);
    clock.advance(1ms);
    EXPECT_EQ(timesOutTwice.started, 2) << "a time-out is tried once more";
    // The retry gets a full ten seconds of its own, so the clock stands at 20 s when the time-out
    // becomes the verdict.
    clock.advance(10s);
    await(std::move(task));

    EXPECT_EQ(networkThenOk.started, 2);
    EXPECT_EQ(throwsThenOk.started, 2);
    EXPECT_EQ(badResponse.started, 1);
    EXPECT_EQ(httpStatus.started, 1);
    EXPECT_EQ(unavailable.started, 1);
    ASSERT_EQ(reported.size(), 6);
    // The network failure before this verdict was not reported; the retry's result stands alone.
    EXPECT_EQ(reported.count(ok), 1);
    EXPECT_EQ(reported.last(), unlockFailed(UnlockService::chatgpt, UnlockReason::timeout));
    for (const auto& r : reported)
        EXPECT_EQ(std::count_if(reported.begin(), reported.end(),
                                [&r](const UnlockResult& o) { return o.service == r.service; }),
                  1);

    // The timed-out attempts run on; their late verdicts go nowhere.
    hang1->complete(UnlockResult { UnlockService::chatgpt, UnlockStatus::available, {}, {}, {} });
    hang2->complete(UnlockResult { UnlockService::chatgpt, UnlockStatus::available, {}, {}, {} });
    EXPECT_EQ(reported.size(), 6);
}

TEST_F(UnlockRunner, VerdictsComeInTheOrderTheProbesFinish)
{
    auto first = Completer<UnlockResult>::create();
    auto second = Completer<UnlockResult>::create();
    ScriptedProbe netflix { UnlockService::netflix, { waitingOn(first) } };
    ScriptedProbe bahamut { UnlockService::bahamutAnime, { waitingOn(second) } };
    // Netflix is listed first but finishes last, so a report in list order would fail the checks
    // below.
    auto task = run({ entry(netflix), entry(bahamut) });
    second->complete(UnlockResult { UnlockService::bahamutAnime, UnlockStatus::available, {}, {}, {} });
    first->complete(UnlockResult { UnlockService::netflix, UnlockStatus::available, {}, {}, {} });
    await(std::move(task));
    ASSERT_EQ(reported.size(), 2);
    EXPECT_EQ(reported[0].service, UnlockService::bahamutAnime);
    EXPECT_EQ(reported[1].service, UnlockService::netflix);
}

TEST_F(UnlockRunner, AStaleRunReportsAndRetriesNothingYetCompletes)
{
    auto gate = Completer<UnlockResult>::create();
    auto hang = Completer<UnlockResult>::create();
    // A network failure would normally be retried. The spare answer lets an unwanted retry show up
    // as a `started` of 2.
    ScriptedProbe failing { UnlockService::claude, { waitingOn(gate), answer({}) } };
    ScriptedProbe slow { UnlockService::gemini, { waitingOn(hang), answer({}) } };
    auto task = run({ entry(failing), entry(slow) });
    // Set after both probes have started and before either ends, so both the failure and the
    // time-out meet a stale run.
    stale = true;
    gate->complete(unlockFailed(UnlockService::claude, UnlockReason::network));
    clock.advance(10s);
    // Returns only if the stale run still completes, even though `hang` is unanswered.
    await(std::move(task));
    EXPECT_TRUE(reported.isEmpty());
    EXPECT_EQ(failing.started, 1);
    EXPECT_EQ(slow.started, 1);
    // The abandoned probe still ends, as a real one does when its request
    // times out, so that nothing it holds outlives the test.
    hang->complete(UnlockResult {});
}

} // namespace
} // namespace kestivo::test
