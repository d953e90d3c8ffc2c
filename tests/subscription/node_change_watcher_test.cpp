/*
 * Drives the node change watcher on a manual clock, against a panel, a pull and a network state
 * that the test scripts through plain fields. The fixture hands these to the watcher as functions
 * and counts fetches and pulls, so a test changes a field, advances the clock, runs a check and
 * compares the counts. The cases cover the spacing of checks, the pause after failed fetches, the
 * stale rule, the cooldown for failing nodes, and rebasing after a download made elsewhere.
 */
#include "subscription/node_change_watcher.h"
#include "support/async_test.h"
#include "support/manual_scheduler.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kestivo;
using namespace kestivo::subscription;
using namespace std::chrono_literals;

namespace {

/// The watcher over a scripted panel: `fingerprint` is the node list's
/// current one, `fetchFails` makes the fetch fail; no jitter.
class NodeChangeWatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NodeChangeWatcher::Functions f;
        f.fetch = [this](std::optional<QString> known) -> QCoro::Task<boardsdk::ServersCheck> {
            // Counted before the throw, so fetches and pulls count attempts, including failed
            // ones.
            ++fetches;
            if (fetchFails)
                throw std::runtime_error("HTTP 502");
            // Compares two optionals: against an empty known value, "a" also counts as changed, so
            // a first check that pulls nothing cannot be relying on this flag alone.
            co_return boardsdk::ServersCheck { fingerprint != known, fingerprint };
        };
        f.log = [this](QString line) { lines << line; };
        f.pull = [this]() -> QCoro::Task<> {
            ++pulls;
            if (pullFails)
                throw std::runtime_error("download failed");
            co_return;
        };
        f.isStale = [this] { return stale; };
        f.hasPhysicalNetwork = [this]() -> QCoro::Task<bool> { co_return network; };
        f.scheduler = &scheduler;
        f.jitter = [] { return 0ms; };
        watcher = std::make_unique<NodeChangeWatcher>(f);
    }

    // The check can wait out its jitter on the manual clock, so the zero-length advance lets a 0
    // ms wait end before the result is awaited.
    bool check()
    {
        auto task = watcher->check();
        scheduler.advance(0ms);
        return test::await(std::move(task));
    }

    // Declared before the watcher, which is given a pointer to it, so it outlives the watcher.
    test::ManualScheduler scheduler;
    std::unique_ptr<NodeChangeWatcher> watcher;
    std::optional<QString> fingerprint = QStringLiteral("a");
    bool fetchFails = false;
    bool pullFails = false;
    bool stale = false;
    bool network = true;
    int fetches = 0;
    int pulls = 0;
    QStringList lines;
};

} // namespace

TEST_F(NodeChangeWatcherTest, AChangedNodeListGivesExactlyOneRePull)
{
    EXPECT_FALSE(check()); // first: recorded, nothing pulled
    EXPECT_EQ(pulls, 0);
    EXPECT_FALSE(check()); // within 60 s
    EXPECT_EQ(fetches, 1);

    // At 60 s the panel's "b" differs from the recorded "a" and is pulled once; at 120 s "b" is
    // already known, so the count stays at 1.
    fingerprint = QStringLiteral("b");
    scheduler.advance(60s);
    EXPECT_TRUE(check());
    EXPECT_EQ(pulls, 1);
    scheduler.advance(60s);
    EXPECT_FALSE(check());
    EXPECT_EQ(pulls, 1);
    EXPECT_TRUE(lines.filter(QStringLiteral("[节点变化] 面板节点列表已变化")).size() == 1);
}

// If "b" were adopted before its pull succeeded, the next check would see no change and the new
// nodes would be missed. The second pull proves that the comparison was still against "a".
TEST_F(NodeChangeWatcherTest, AFailedRePullKeepsTheOldFingerprint)
{
    check();
    fingerprint = QStringLiteral("b");
    pullFails = true;
    scheduler.advance(60s);
    EXPECT_FALSE(check());
    pullFails = false;
    scheduler.advance(60s);
    EXPECT_TRUE(check());
    EXPECT_EQ(pulls, 2);
}

TEST_F(NodeChangeWatcherTest, ThreeFailedFetchesPauseItAnHour)
{
    // Stale from the start, so the zero pulls below show that a failed fetch does not fall through
    // to the stale rule while the watcher is still enabled.
    stale = true;
    fetchFails = true;
    for (int i = 0; i < 3; ++i) {
        // The first check also refreshes nothing: failures never pull.
        EXPECT_FALSE(check());
        // Steps past the 60 s spacing, so that the next check really fetches and its failure is
        // counted.
        scheduler.advance(60s);
    }
    EXPECT_EQ(fetches, 3);
    EXPECT_TRUE(watcher->disabled());
    EXPECT_EQ(pulls, 0);

    // Paused: only the stale rule, once per 20 minutes, and no rebase.
    EXPECT_TRUE(check());
    EXPECT_EQ(pulls, 1);
    scheduler.advance(60s);
    EXPECT_FALSE(check());
    // The fetch count stays at 3, so a rebase during the pause does not contact the panel.
    test::await(watcher->rebase());
    EXPECT_EQ(fetches, 3);

    fetchFails = false;
    stale = false;
    // The third failure came at 120 s and the clock stood at 240 s, so this step to 3840 s passes
    // the end of the hour.
    scheduler.advance(3600s);
    EXPECT_FALSE(watcher->disabled());
    check();
    EXPECT_EQ(fetches, 4);
}

TEST_F(NodeChangeWatcherTest, AStaleSubscriptionIsRefreshedAtMostEveryTwentyMinutes)
{
    stale = true;
    EXPECT_TRUE(check());
    // The limit is inclusive: 19 minutes after the pull is refused, exactly 20 is allowed.
    scheduler.advance(19min);
    EXPECT_FALSE(check());
    scheduler.advance(1min);
    EXPECT_TRUE(check());
    EXPECT_EQ(pulls, 2);
}

TEST_F(NodeChangeWatcherTest, FailureRePullsCoolDownFrom5To60Minutes)
{
    // Indexed by the number of earlier re-pulls: 5 minutes doubling from n = 1 and capped at 60,
    // so n = 5 gives 60 rather than 80.
    const std::chrono::minutes expected[] = { 0min, 5min, 10min, 20min, 40min, 60min, 60min };
    for (int n = 0; n < 7; ++n)
        EXPECT_EQ(NodeChangeWatcher::failureCooldown(n), expected[n]) << n;

    EXPECT_TRUE(test::await(watcher->onNodesFailing(QStringLiteral("成片连接失败"))));
    for (const auto wait : { 5min, 10min, 20min, 40min, 60min, 60min }) {
        // Tests both sides of the limit. The refused call must not restart the cooldown, or the
        // call one second later would be refused as well. One pull at the start and six in the
        // loop make 7.
        scheduler.advance(wait - 1s);
        EXPECT_FALSE(test::await(watcher->onNodesFailing(QStringLiteral("成片连接失败")))) << wait.count();
        scheduler.advance(1s);
        EXPECT_TRUE(test::await(watcher->onNodesFailing(QStringLiteral("成片连接失败")))) << wait.count();
    }
    EXPECT_EQ(pulls, 7);

    network = false;
    // Two hours exceed the longest cooldown, so the refusal can come only from the missing
    // network.
    scheduler.advance(2h);
    EXPECT_FALSE(test::await(watcher->onNodesFailing(QStringLiteral("出口探不到"))));
    EXPECT_EQ(pulls, 7);
}

TEST_F(NodeChangeWatcherTest, ADownloadElsewhereAdoptsTheFingerprint)
{
    check();
    fingerprint = QStringLiteral("b");
    // The rebase takes up "b" and the commit makes it the known fingerprint, as after a download
    // made elsewhere, so the next check has nothing to pull.
    test::await(watcher->rebase());
    watcher->commitRebase();
    scheduler.advance(60s);
    EXPECT_FALSE(check());
    EXPECT_EQ(pulls, 0);

    fingerprint = QStringLiteral("c");
    test::await(watcher->rebase());
    // After the discard the commit has nothing to adopt: "b" stays known, and the next check sees
    // "c" as a change.
    watcher->discardRebase();
    watcher->commitRebase();
    scheduler.advance(60s);
    EXPECT_TRUE(check());
    EXPECT_EQ(pulls, 1);

    watcher->reset();
    EXPECT_FALSE(check()); // fingerprint recorded afresh, spacing forgotten
    EXPECT_EQ(pulls, 1);
}

TEST(NodeChangeWatcherWithoutPanel, OnlyTheStaleRuleApplies)
{
    test::ManualScheduler scheduler;
    int pulls = 0;
    QStringList lines;
    // Fetch is left unset, so no fingerprint can be had and the stale rule alone decides.
    NodeChangeWatcher::Functions f;
    f.pull = [&]() -> QCoro::Task<> {
        ++pulls;
        co_return;
    };
    f.isStale = [] { return true; };
    f.log = [&](QString line) { lines << line; };
    f.scheduler = &scheduler;
    f.jitter = [] { return 0ms; };
    NodeChangeWatcher watcher(f);
    auto task = watcher.check();
    scheduler.advance(0ms);
    EXPECT_TRUE(test::await(std::move(task)));
    EXPECT_EQ(pulls, 1);
    EXPECT_EQ(lines.filter(QStringLiteral("未取得节点指纹")).size(), 1);
}

// A session that ends while a check waits for its random delay hands in no
// functions: the check ends there, fetching nothing with what is gone (and
// no wait is left pending at exit).
TEST_F(NodeChangeWatcherTest, ACheckWaitingWhenTheFunctionsChangeEndsWithoutFetching)
{
    NodeChangeWatcher::Functions waiting;
    waiting.fetch = [this](std::optional<QString>) -> QCoro::Task<boardsdk::ServersCheck> {
        ++fetches;
        co_return boardsdk::ServersCheck { false, fingerprint };
    };
    waiting.scheduler = &scheduler;
    waiting.jitter = [] { return 5s; };
    watcher->setFunctions(waiting);
    auto task = watcher->check();
    // One second into the 5 s delay, the check is still waiting when its functions are taken away.
    scheduler.advance(1s);
    watcher->setFunctions({});
    // Awaited before the clock moves again, so it is the change of functions that ends the wait,
    // not the delay running out.
    EXPECT_FALSE(test::await(std::move(task)));
    // Passes the moment the old delay would have ended, to show that no late fetch follows.
    scheduler.advance(10s);
    EXPECT_EQ(fetches, 0);

    // The next session's checks run as usual.
    watcher->setFunctions(waiting);
    scheduler.advance(60s);
    task = watcher->check();
    scheduler.advance(5s);
    // False because this fetch reports no change; the fetch count is what shows that the check
    // ran.
    EXPECT_FALSE(test::await(std::move(task)));
    EXPECT_EQ(fetches, 1);
}
