/*
 * Drives the periodic background work and the remote configuration watch without real waiting. Two
 * clocks are involved: the manual scheduler fires the timers, while a separate wall time decides
 * whether the geo data is due. Each service call leaves its name in a list, so the tests compare
 * what ran and in which order.
 */
#include "app/connectivity/remote_config_watch.h"
#include "app/controller/background_tasks.h"
#include "common/storage/key_value_store.h"
#include "support/async_test.h"
#include "support/manual_scheduler.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestivo::test {

namespace {

using namespace std::chrono_literals;

// Advancing clock does not move wall, nor the other way round, so a test can try the geo schedule
// without running the periodic round.
class Background : public ::testing::Test {
protected:
    // The lambdas read the fixture's fields when called, so flags, wall time and failures can be
    // changed after BackgroundTasks has been built.
    BackgroundTasks::Services services()
    {
        return {
            .scheduler = &clock,
            .now = [this] { return wall; },
            .store = [this] { return store; },
            .signedIn = [this] { return signedIn; },
            .connected = [this] { return connected; },
            .checkForUpdates = [this] { calls << "updates"; },
            .refreshNoticesIfStale = [this] { calls << "notices"; },
            .autoUpdateProfiles = [this]() -> QCoro::Task<> {
                // Recorded before the throw, so a failed run still appears in calls.
                calls << "profiles";
                if (profilesFail)
                    throw std::runtime_error("subscription unreachable");
                co_return;
            },
            .updateGeoDatabases = [this]() -> QCoro::Task<std::optional<QString>> {
                calls << "geo";
                // No value means the update succeeded; a text is the reason it failed.
                co_return std::optional<QString>(geoFailure);
            },
            .log = [this](const QString& line) { logs << line; },
        };
    }

    // Must stay ahead of store, whose initializer already needs the directory.
    QTemporaryDir dir;
    std::shared_ptr<KeyValueStore> store = KeyValueStore::open(dir.filePath("prefs.json"));
    ManualScheduler clock;
    QDateTime wall = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
    bool signedIn = false;
    bool connected = false;
    bool profilesFail = false;
    std::optional<QString> geoFailure;
    QStringList calls;
    QStringList logs;
};

} // namespace

TEST_F(Background, RunsEveryPeriodAndAFailedRunKeepsTheCycle)
{
    BackgroundTasks tasks(services());
    tasks.start();
    // The period is 1200 s: nothing runs at 1199 s, and one second more starts the first round.
    // Notices are left out of it because nobody is signed in.
    clock.advance(1199s);
    EXPECT_TRUE(calls.isEmpty());
    clock.advance(1s);
    EXPECT_EQ(calls, QStringList({ "updates", "profiles" }));

    signedIn = true;
    profilesFail = true;
    calls.clear();
    clock.advance(1200s);
    EXPECT_EQ(calls, QStringList({ "updates", "notices", "profiles" }));
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(logs.first(), QString("[autoUpdate] 本轮失败(不影响下一轮): subscription unreachable"));

    calls.clear();
    clock.advance(1200s);
    EXPECT_EQ(calls.size(), 3);
    // One timer is pending after a failed round, so the cycle was neither dropped nor started
    // twice.
    EXPECT_EQ(clock.pending(), 1u);
}

TEST_F(Background, GeoDataUpdatesWeeklyWhileConnectedAndBacksOff)
{
    BackgroundTasks tasks(services());
    await(tasks.autoUpdateGeoIfDue());
    EXPECT_FALSE(store->getInt(BackgroundTasks::kGeoKey)) << "not connected: nothing";

    connected = true;
    await(tasks.autoUpdateGeoIfDue());
    EXPECT_EQ(store->getInt(BackgroundTasks::kGeoKey), wall.toMSecsSinceEpoch()) << "first run only records";
    EXPECT_FALSE(calls.contains("geo"));

    // One millisecond short of seven days the update is not due; the millisecond added next makes
    // it due.
    wall = wall.addDays(7).addMSecs(-1);
    await(tasks.autoUpdateGeoIfDue());
    EXPECT_FALSE(calls.contains("geo"));

    wall = wall.addMSecs(1);
    geoFailure = QString("download refused");
    await(tasks.autoUpdateGeoIfDue());
    EXPECT_EQ(calls.count("geo"), 1);
    EXPECT_EQ(tasks.geoFailures(), 1);
    EXPECT_EQ(logs.last(), QString("[geo] 自动更新失败(20 分钟后再试): download refused"));

    // 19 minutes after the failure is still inside the 20 minute back-off; the 60 s added below
    // reach its end, and the success then clears the failure count.
    wall = wall.addSecs(19 * 60);
    await(tasks.autoUpdateGeoIfDue());
    EXPECT_EQ(calls.count("geo"), 1) << "inside the back-off";

    wall = wall.addSecs(60);
    geoFailure.reset();
    await(tasks.autoUpdateGeoIfDue());
    EXPECT_EQ(calls.count("geo"), 2);
    EXPECT_EQ(tasks.geoFailures(), 0);
    EXPECT_EQ(store->getInt(BackgroundTasks::kGeoKey), wall.toMSecsSinceEpoch());
    EXPECT_EQ(logs.last(), QString("[geo] 自动更新 Geo 数据库完成"));
}

TEST_F(Background, AClockThatWasAheadDoesNotHoldTheGeoDataBack)
{
    // The last update and the last failure were recorded while the clock ran
    // a year ahead; set right, the update is due rather than a year away.
    BackgroundTasks tasks(services());
    connected = true;
    store->setInt(BackgroundTasks::kGeoKey, wall.addYears(1).toMSecsSinceEpoch());
    await(tasks.autoUpdateGeoIfDue());
    EXPECT_EQ(calls.count("geo"), 1);
    EXPECT_EQ(store->getInt(BackgroundTasks::kGeoKey), wall.toMSecsSinceEpoch());

    geoFailure = QString("download refused");
    const QDateTime right = wall;
    // Seven days past the year ahead, the update recorded above is old enough to be due, so this
    // attempt fails with a time that lies a year in the future.
    wall = wall.addYears(1).addDays(7);
    await(tasks.autoUpdateGeoIfDue());
    EXPECT_EQ(calls.count("geo"), 2);
    // Back on the right clock it is seven days since the good update, so only the failure recorded
    // ahead could hold the third attempt back.
    wall = right.addDays(7);
    await(tasks.autoUpdateGeoIfDue());
    EXPECT_EQ(calls.count("geo"), 3) << "a failure recorded ahead holds no back-off";
}

// Changes come at 0 and 900 ms. The second restarts the wait, so the fallback check runs at 1900
// ms, not 1000, and the recheck follows at 2900 ms. The last 10 s show that neither repeats.
TEST(RemoteConfigWatchTest, ABurstOfChangesActsOnceAfterItsLastEvent)
{
    ManualScheduler clock;
    int rechecks = 0;
    int fallbackChecks = 0;
    RemoteConfigWatch watch({ &clock, [&] { ++rechecks; }, [&] { ++fallbackChecks; } });
    watch.onChanged();
    clock.advance(900ms);
    watch.onChanged();
    clock.advance(999ms);
    EXPECT_EQ(fallbackChecks, 0);
    clock.advance(1ms);
    EXPECT_EQ(fallbackChecks, 1);
    EXPECT_EQ(rechecks, 0);
    clock.advance(1000ms);
    EXPECT_EQ(rechecks, 1);
    clock.advance(10s);
    EXPECT_EQ(rechecks, 1);
    EXPECT_EQ(fallbackChecks, 1);
}

} // namespace kestivo::test
