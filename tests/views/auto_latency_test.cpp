/*
 * Checks how the latency service picks a group, decides which of its nodes are due, shares a
 * running batch, reacts to a group that fails as a whole and waits for the core. The fixture gives
 * the service scripted dependencies and a manual clock, so time passes only when a test advances
 * it. A scripted delay test records its node names, sleeps one second on that clock and writes its
 * results into the shared delay holder. Tests either drive a call to its end with run, or hold
 * several calls open and step the clock between them to see how they overlap.
 */
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/profiles.h"
#include "support/async_test.h"
#include "support/manual_scheduler.h"
#include "views/home/auto_latency_service.h"
#include "views/views_state_fixture.h"

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

using namespace std::chrono_literals;

// DIRECT gets its own name as its type and every other member the type Shadowsocks, REJECT
// included. A test that expects REJECT to be skipped therefore relies on its name.
Group group(const QString& name, const QStringList& members, bool hidden = false)
{
    Group g;
    g.name = name;
    g.type = GroupType::Selector;
    g.hidden = hidden;
    for (const auto& m : members)
        g.all.append(
            Proxy { m, m.startsWith(u'D') && m == u"DIRECT" ? m : QStringLiteral("Shadowsocks"), std::nullopt });
    return g;
}

class AutoLatency : public ViewsStateFixture {
protected:
    AutoLatency()
    {
        AutoLatencyDeps deps {
            .coreReady = [this]() -> QCoro::Task<bool> { co_return coreReady; },
            // Each test takes a second on the test's clock, then writes the
            // scripted results into the shared delay store.
            .delayTest = [this](QStringList names, QString url) -> QCoro::Task<> {
                // Recorded before the sleep, so batches counts tests that were started, in order,
                // whether or not they have ended.
                batches.append(names);
                co_await sleepOn(clock, 1s);
                // A node without a scripted result gets -1, the value of a failed test. An empty
                // results table thus makes a whole group fail.
                for (const auto& name : names)
                    holders->get(delayDataSourceProvider).setDelay(Delay { name, url, results.value(name, -1) });
            },
            .flushDnsCache = [this]() -> QCoro::Task<bool> {
                // Counts attempts, so a flush that then reports failure is included.
                ++flushes;
                co_return flushWorks;
            },
            .scheduler = &clock,
        };
        service = std::make_unique<AutoLatencyService>(deps);
        service->initialize(holders.get());
        // Fixes the starting mode, since the mode decides which group counts as the current one.
        setMode(Mode::rule);
    }

    void setGroups(const QList<Group>& groups) { holders->get(groupsProvider).setValue(groups); }
    void setMode(Mode mode)
    {
        holders->get(patchClashConfigProvider).updateState([mode](const ClashConfig& c) {
            return c.copyWith([mode](ClashConfig& n) { n.mode = mode; });
        });
    }
    // Makes a profile p current whose stored choice for groupName is node. The profile is stored
    // before its id becomes current, so the id has something to refer to.
    void pick(const QString& groupName, const QString& node)
    {
        Profile p;
        p.id = QStringLiteral("p");
        p.selectedMap.insert(groupName, node);
        holders->get(profilesProvider).setProfile(p);
        holders->get(currentProfileIdProvider).setValue(QStringLiteral("p"));
    }
    /// Runs a batch to its end on the test's clock.
    bool run(bool force = false, std::optional<Group> g = std::nullopt)
    {
        // The optional tells a call still running from one that returned false. The lambda is kept
        // in a named variable because the suspended coroutine reads its captures from that object.
        // At most 100 steps of 500 ms give 50 s, well above the six-second wait for the core plus
        // two one-second tests. A call still unfinished then reads as false.
        std::optional<bool> result;
        auto task = [&]() -> QCoro::Task<> { result = co_await service->testCurrentGroupNodes(force, g); };
        auto running = task();
        for (int i = 0; i < 100 && !result; ++i)
            clock.advance(500ms);
        return result.value_or(false);
    }

    // Declared before the service, which receives its address, so the clock is destroyed after the
    // service.
    ManualScheduler clock;
    std::unique_ptr<AutoLatencyService> service;
    bool coreReady = true;
    bool flushWorks = true;
    int flushes = 0;
    QHash<QString, int> results;
    QList<QStringList> batches;
};

// Six calls lead to five batches. B fails first and is retried alone after 60 s, and again 10 s
// later, when it gets 80. The next call finds all three fresh and returns true without a test.
// After two minutes all are due, and the forced call tests them again at once.
TEST_F(AutoLatency, NodesMeasuredWellAreLeftAloneForTwoMinutesAndFailuresAreRetried)
{
    setGroups({ group(QStringLiteral("Proxy"), { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") }) });
    results = { { QStringLiteral("A"), 100 }, { QStringLiteral("C"), 50 } };
    EXPECT_TRUE(run());
    clock.advance(60s);
    EXPECT_TRUE(run());
    results.insert(QStringLiteral("B"), 80);
    clock.advance(10s);
    EXPECT_TRUE(run());
    // Everything fresh: handled without a test.
    EXPECT_TRUE(run());
    clock.advance(2min);
    EXPECT_TRUE(run());
    EXPECT_TRUE(run(true));
    const QStringList all { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") };
    EXPECT_EQ(batches, (QList<QStringList> { all, { QStringLiteral("B") }, { QStringLiteral("B") }, all, all }));
    // Only B failed beside two good results, and its retry was a batch of one, so neither case
    // reaches the flush.
    EXPECT_EQ(flushes, 0);
}

TEST_F(AutoLatency, OneBatchPerGroupAtATimeAndTheOthersJoinIt)
{
    setGroups({ group(QStringLiteral("Proxy"), { QStringLiteral("A") }) });
    results = { { QStringLiteral("A"), 100 } };
    std::optional<bool> first, second;
    // Both calls are forced, so the single batch comes from joining the running one and not from A
    // being fresh.
    auto aBody = [&]() -> QCoro::Task<> { first = co_await service->testCurrentGroupNodes(true); };
    auto a = aBody();
    auto bBody = [&]() -> QCoro::Task<> { second = co_await service->testCurrentGroupNodes(true); };
    auto b = bBody();
    clock.advance(2s);
    EXPECT_EQ(first, true);
    EXPECT_EQ(second, true);
    EXPECT_EQ(batches.size(), 1);
}

TEST_F(AutoLatency, ABatchEndingAfterACacheClearLeavesTheNewerBatchOfItsGroupInPlace)
{
    setGroups({ group(QStringLiteral("Proxy"), { QStringLiteral("A") }) });
    results = { { QStringLiteral("A"), 100 } };
    std::optional<bool> first, second, third;
    auto aBody = [&]() -> QCoro::Task<> { first = co_await service->testCurrentGroupNodes(true); };
    auto a = aBody();
    // The first batch runs from 0 to 1000 ms. The clear at 500 ms lets the second call start its
    // own, ending at 1500 ms, and the step of 600 ms stops at 1100 ms, between the two ends.
    clock.advance(500ms);
    service->clearCacheOnNetworkChange();
    auto bBody = [&]() -> QCoro::Task<> { second = co_await service->testCurrentGroupNodes(true); };
    auto b = bBody();
    clock.advance(600ms); // the first batch ends; the second still runs
    EXPECT_EQ(first, true);
    EXPECT_FALSE(second.has_value());
    auto cBody = [&]() -> QCoro::Task<> { third = co_await service->testCurrentGroupNodes(true); };
    auto c = cBody();
    // Had the first batch removed the second's entry as it ended, the third call would have
    // started a batch and the count would be three.
    clock.advance(2s);
    EXPECT_EQ(second, true);
    EXPECT_EQ(third, true);
    EXPECT_EQ(batches.size(), 2); // the third joined the second
}

TEST_F(AutoLatency, AWholeGroupTimingOutFlushesDnsOnceAndRetestsAtMostEveryNinetySeconds)
{
    const QStringList three { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") };
    setGroups({ group(QStringLiteral("Proxy"), three) });
    // No result is scripted, so all nodes fail and still the call returns true: the value says the
    // group was handled, not that a node answered.
    EXPECT_TRUE(run());
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(batches, (QList<QStringList> { three, three }));
    // The group is tested again after 30 s because failures do not stay fresh, but the last flush
    // is under 90 s old, so one batch is added and no flush.
    clock.advance(30s);
    EXPECT_TRUE(run());
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(batches.size(), 3);
    clock.advance(90s);
    flushWorks = false;
    EXPECT_TRUE(run());
    EXPECT_EQ(flushes, 2);
    EXPECT_EQ(batches.size(), 4); // a failed flush: no retest

    // Two nodes failing are too few to blame DNS.
    clock.advance(5min);
    setGroups({ group(QStringLiteral("Proxy"), { QStringLiteral("A"), QStringLiteral("B") }) });
    EXPECT_TRUE(run());
    EXPECT_EQ(flushes, 2);
}

TEST_F(AutoLatency, FlushRuleNeedsThreeResultsNonePositiveAndNinetySecondsSinceTheLast)
{
    // Five hours in, so that subtracting 90 s still gives a valid earlier time.
    const Scheduler::TimePoint now { std::chrono::hours(5) };
    using L = QList<std::optional<int>>;
    // A missing result counts as a failure, and a missing last flush time sets no limit. One
    // positive result is enough to prevent a flush. The interval includes its bound: 90 s passes
    // and 89 s does not.
    EXPECT_TRUE(AutoLatencyService::shouldFlushDnsAfterBatch(L { -1, -1, std::nullopt }, std::nullopt, now));
    EXPECT_FALSE(AutoLatencyService::shouldFlushDnsAfterBatch(L { -1, -1 }, std::nullopt, now));
    EXPECT_FALSE(AutoLatencyService::shouldFlushDnsAfterBatch(L { -1, 5, -1 }, std::nullopt, now));
    EXPECT_TRUE(AutoLatencyService::shouldFlushDnsAfterBatch(L { -1, 0, -1 }, now - 90s, now));
    EXPECT_FALSE(AutoLatencyService::shouldFlushDnsAfterBatch(L { -1, -1, -1 }, now - 89s, now));
}

TEST_F(AutoLatency, TheGroupFollowsTheModeAndNothingRunsWithoutTestableNodesOrInDirectMode)
{
    const auto first = group(QStringLiteral("Auto"), { QStringLiteral("A") });
    const auto hidden = group(QStringLiteral("Hidden"), { QStringLiteral("H") }, true);
    const auto picked = group(QStringLiteral("Picked"), { QStringLiteral("P") });
    setGroups({ hidden, first, picked });
    // In rule mode the hidden group is passed over although it comes first. Once a choice is
    // stored for a group, that group takes precedence.
    EXPECT_EQ(service->currentGroup()->name, QStringLiteral("Auto"));
    pick(QStringLiteral("Picked"), QStringLiteral("P"));
    EXPECT_EQ(service->currentGroup()->name, QStringLiteral("Picked"));
    setMode(Mode::global);
    EXPECT_EQ(service->currentGroup()->name, QStringLiteral("Hidden")); // no GLOBAL: the first
    setMode(Mode::direct);
    EXPECT_FALSE(run());
    setMode(Mode::rule);
    EXPECT_FALSE(run(false, group(QStringLiteral("Builtin"), { QStringLiteral("DIRECT"), QStringLiteral("REJECT") })));
    EXPECT_TRUE(batches.isEmpty());
    // Mode and groups would allow a test here, so the refusal comes from the detached holders.
    service->detach(holders.get());
    EXPECT_FALSE(run());
}

TEST_F(AutoLatency, AStartingCoreIsWaitedForSixSecondsUnlessTheTestIsForced)
{
    setGroups({ group(QStringLiteral("Proxy"), { QStringLiteral("A") }) });
    coreReady = false;
    std::optional<bool> result;
    auto aBody = [&]() -> QCoro::Task<> { result = co_await service->testCurrentGroupNodes(); };
    auto a = aBody();
    // 5.9 s is just inside the wait and 6.1 s just past it. The unforced call then gives up with
    // false and tests nothing, while the forced one starts its batch although the core is still
    // not ready.
    clock.advance(5900ms);
    EXPECT_FALSE(result.has_value());
    clock.advance(200ms);
    EXPECT_EQ(result, false);
    EXPECT_TRUE(batches.isEmpty());
    EXPECT_TRUE(run(true));
    EXPECT_EQ(batches.size(), 1);
}

} // namespace
} // namespace kestivo::test
