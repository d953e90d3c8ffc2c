// Tables of the small pieces under the controller: resume after update, the
// pending core wipe, the traffic statistics, the failure hint, the real-node
// checks and the network-failure test of a subscription download.

#include "app/connect/status_controller.h"
#include "app/controller/traffic_stats.h"
#include "app/controller/update_resume.h"
#include "app/profiles/subscription_refresh_failed.h"
#include "common/async/time_box.h"
#include "common/humanize_error.h"
#include "common/pending_core_wipe.h"
#include "common/storage/key_value_store.h"
#include "core/mihomo/core_error.h"
#include "l10n/app_localizations.h"
#include "pipeline/clash_setup_pipeline.h"
#include "pipeline/config_sanity.h"
#include "state/preferences.h"
#include "support/async_test.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <limits>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;

namespace {

// A fixed noon keeps the tables independent of the real clock and well away from midnight. The day
// keys ending in 20260310 below come from this date.
const QDateTime kNow(QDate(2026, 3, 10), QTime(12, 0));

TEST(UpdateResumeTable, ReconnectsOnlyAfterARecentUpdate)
{
    const qint64 nowMs = kNow.toMSecsSinceEpoch();
    // The window is 6 h with its end included: an age of 21600000 ms resumes, 1000 ms more does
    // not. The smallest qint64 is a row of its own because subtracting it from the present time
    // would overflow. Each malformed marker means no resume, not an error.
    const struct {
        const char* what;
        QString stored;
        bool resume;
    } cases[] = {
        { "5 h ago by the older version", QStringLiteral("1.2.0+7|%1").arg(nowMs - 5 * 3600000LL), true },
        { "exactly 6 h ago", QStringLiteral("1.2.0+7|%1").arg(nowMs - 6 * 3600000LL), true },
        { "6 h and 1 s ago", QStringLiteral("1.2.0+7|%1").arg(nowMs - 6 * 3600000LL - 1000), false },
        { "written by this version", QStringLiteral("1.3.0+8|%1").arg(nowMs - 1000), false },
        { "written in the future", QStringLiteral("1.2.0+7|%1").arg(nowMs + 60000), false },
        { "starts with the separator", QStringLiteral("|%1").arg(nowMs), false },
        { "no separator", QStringLiteral("1.2.0+7"), false },
        { "time does not parse", QStringLiteral("1.2.0+7|soon"), false },
        { "time far before the epoch", QStringLiteral("1.2.0+7|-9223372036854775808"), false },
        { "time at the far end", QStringLiteral("1.2.0+7|9223372036854775807"), false },
    };
    // Each row is checked twice, first through the plain decision and then through a marker stored
    // in preferences. A new directory per row keeps markers apart.
    for (const auto& c : cases) {
        EXPECT_EQ(shouldResumeAfterUpdate(c.stored, QStringLiteral("1.3.0+8"), kNow), c.resume) << c.what;

        QTemporaryDir dir;
        Preferences prefs(KeyValueStore::open(dir.filePath("prefs.json")));
        await(prefs.setStringValue(UpdateResume::kKey, c.stored));
        UpdateResume resume(&prefs, [] { return kNow; });
        EXPECT_EQ(await(resume.consume(QStringLiteral("1.3.0+8"))), c.resume) << c.what;
        // The marker is used up whatever the answer was, so a later launch cannot resume from it.
        EXPECT_FALSE(await(prefs.getStringValue(UpdateResume::kKey))) << c.what << ": the marker is gone";
    }

    QTemporaryDir dir;
    Preferences prefs(KeyValueStore::open(dir.filePath("prefs.json")));
    UpdateResume resume(&prefs, [] { return kNow; });
    // Without a connection nothing is written, so the next launch finds nothing to resume.
    await(resume.markIfConnected(false, QStringLiteral("1.2.0+7")));
    EXPECT_FALSE(await(prefs.getStringValue(UpdateResume::kKey)));
    await(resume.markIfConnected(true, QStringLiteral("1.2.0+7")));
    EXPECT_EQ(await(prefs.getStringValue(UpdateResume::kKey)),
              QStringLiteral("1.2.0+7|%1").arg(kNow.toMSecsSinceEpoch()));
    // The marker is brand new, but the version that reads it is the one that wrote it: no update
    // took place.
    EXPECT_FALSE(await(resume.consume(QStringLiteral("1.2.0+7"))));
}

// A file that is missing or cannot be opened reads as empty, so a match with non-empty content
// also proves that the file exists.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Leaves a file of one byte. The directory must already exist, as opening a file creates no
// parents.
void touch(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("x");
}

TEST(PendingCoreWipe, ListsCoreFilesOnceAndDeletesThemAtTheNextLaunch)
{
    QTemporaryDir home;
    const QString marker = home.filePath(".pending_core_wipe");
    // The second cache.db adds no line, and the profile path is not among the accepted names, so
    // one line remains after three calls.
    markPendingCoreFileWipe(home.path(), "cache.db");
    markPendingCoreFileWipe(home.path(), "cache.db");
    markPendingCoreFileWipe(home.path(), "profiles/1.yaml");
    EXPECT_EQ(readAll(marker), QByteArray("cache.db\n"));
    markPendingCoreFileWipe(home.path(), "running_config.yaml");
    EXPECT_EQ(readAll(marker), QByteArray("cache.db\nrunning_config.yaml\n"));

    // A line between spaces counts; other names are dropped.
    QFile rewrite(marker);
    ASSERT_TRUE(rewrite.open(QIODevice::WriteOnly));
    rewrite.write("running_config.yaml\n  cache.db  \nother.txt\n");
    rewrite.close();
    touch(home.filePath("running_config.yaml"));
    touch(home.filePath("cache.db"));
    touch(home.filePath("other.txt"));
    // The spaces around cache.db are trimmed before the name is compared. The line other.txt is
    // dropped without deleting that file, and it does not keep the marker alive either.
    wipePendingCoreFiles(home.path());
    EXPECT_FALSE(QFile::exists(home.filePath("running_config.yaml")));
    EXPECT_FALSE(QFile::exists(home.filePath("cache.db")));
    EXPECT_TRUE(QFile::exists(home.filePath("other.txt")));
    EXPECT_FALSE(QFile::exists(marker));

    // A file that cannot be deleted stays listed.
    QDir(home.path()).mkdir("cache.db");
    touch(home.filePath("cache.db/inside"));
    markPendingCoreFileWipe(home.path(), "cache.db");
    wipePendingCoreFiles(home.path());
    // The name must survive the failed attempt, so that the following launch can try again.
    EXPECT_EQ(readAll(marker), QByteArray("cache.db\n"));
}

// Gives the statistics a real store in a temporary directory and a clock that tests move by
// assigning now. The members are initialised in the order they stand: dir must come before store,
// which opens a file in it.
class TrafficStatsTable : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<KeyValueStore> store = KeyValueStore::open(dir.filePath("prefs.json"));
    QDateTime now = kNow;
    // Both lambdas read the members at each call, so a change to now takes effect at the next
    // sample.
    TrafficStats stats { { [this] { return store; }, [this] { return now; } } };
    int writes = 0;

    // A missing key reads as an empty string.
    QString stored(const QString& key) const { return store->getString(key).value_or(QString()); }
    // The arguments are the core's running counters, not the amounts since the last sample.
    // Awaiting the task means a write due for this sample is done before the test looks.
    void record(qint64 up, qint64 down) { await(stats.record(up, down)); }
};

TEST_F(TrafficStatsTable, CountsDeltasAndRestartedCounters)
{
    // With no earlier sample to compare, the first one counts in full. The second adds only its
    // rise, 50 up and 60 down, which gives 150 and 260.
    record(100, 200);
    record(150, 260);
    EXPECT_EQ(stats.dayUp(), 150);
    EXPECT_EQ(stats.dayDown(), 260);
    // The core restarted: its counters begin again.
    record(20, 30);
    // A counter below its last value counts in full again: 150 + 20 = 170 up and 260 + 30 = 290
    // down. Taking the difference would have lowered the day's total.
    EXPECT_EQ(stats.dayUp(), 170);
    EXPECT_EQ(stats.dayDown(), 290);
    EXPECT_EQ(stats.lifetimeUp(), 170);
}

TEST_F(TrafficStatsTable, WritesAtMostEveryTenSeconds)
{
    const QString today = TrafficStats::kDayPrefix + "20260310";
    record(10, 10);
    EXPECT_EQ(stored(today), "10,10") << "the first sample with traffic writes at once";
    // Only 2 s after the last write, so the new total stays in memory and the store keeps the old
    // one.
    now = now.addSecs(2);
    record(20, 20);
    EXPECT_EQ(stored(today), "10,10");
    // Now exactly 10 s have passed since the write, and that is enough. The total written includes
    // the sample that was held back.
    now = now.addSecs(8);
    record(30, 30);
    EXPECT_EQ(stored(today), "30,30");
    EXPECT_EQ(stored(TrafficStats::kLifetimeKey), "30,30");
    // No traffic, no write.
    now = now.addSecs(20);
    record(30, 30);
    EXPECT_EQ(stored(today), "30,30");
}

TEST_F(TrafficStatsTable, TheFirstSampleAfterMidnightClosesTheDay)
{
    // Two seconds before midnight; the 5 s added below lead to 00:00:03 on the next day.
    now = QDateTime(QDate(2026, 3, 10), QTime(23, 59, 58));
    record(100, 100);
    now = now.addSecs(5);
    record(150, 170);
    // The old day keeps what it had. The rise since the last sample, 50 up and 70 down, goes
    // wholly to the new day, while the lifetime runs on across midnight.
    EXPECT_EQ(stored(TrafficStats::kDayPrefix + "20260310"), "100,100");
    EXPECT_EQ(stats.dayUp(), 50);
    EXPECT_EQ(stats.dayDown(), 70);
    EXPECT_EQ(stats.lifetimeDown(), 170);
}

TEST_F(TrafficStatsTable, LoadsTodayAndPrunesDaysOlderThanThirty)
{
    // The unreadable half counts as 0 and the other half is kept: 12 + 5 = 17 up, 0 + 5 = 5 down.
    store->setString(TrafficStats::kDayPrefix + "20260310", "12,x");
    store->setString(TrafficStats::kLifetimeKey, "1000,2000");
    store->setString(TrafficStats::kDayPrefix + "20260208", "1,1"); // 30 days back
    store->setString(TrafficStats::kDayPrefix + "20260207", "1,1"); // 31 days back
    store->setString(TrafficStats::kDayPrefix + "20251231", "1,1");
    // The entries were put in after stats was built, yet they count: loading and pruning happen
    // with the first sample.
    record(5, 5);
    EXPECT_EQ(stats.dayUp(), 17);
    EXPECT_EQ(stats.dayDown(), 5);
    EXPECT_EQ(stats.lifetimeUp(), 1005);
    // The limit is inclusive: the day exactly 30 days back stays, the one before it goes.
    EXPECT_TRUE(store->containsKey(TrafficStats::kDayPrefix + "20260208"));
    EXPECT_FALSE(store->containsKey(TrafficStats::kDayPrefix + "20260207"));
    EXPECT_FALSE(store->containsKey(TrafficStats::kDayPrefix + "20251231"));
}

TEST_F(TrafficStatsTable, HostileStoredTotalsNeitherCrashNorPoisonTheCount)
{
    // A huge total keeps counting at its ceiling instead of turning negative.
    store->setString(TrafficStats::kDayPrefix + "20260310", "9223372036854775807,-40");
    // The first number lies 7 below the largest qint64, so adding 10 would pass the limit; the
    // second is already there.
    store->setString(TrafficStats::kLifetimeKey, "9223372036854775800,9223372036854775807");
    record(10, 10);
    EXPECT_EQ(stats.dayUp(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(stats.dayDown(), 10) << "a negative stored total counts as none";
    EXPECT_EQ(stats.lifetimeUp(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(stats.lifetimeDown(), std::numeric_limits<qint64>::max());
    // The ceiling is written as an ordinary number, and the negative half has been replaced by the
    // 10 counted now.
    EXPECT_EQ(stored(TrafficStats::kDayPrefix + "20260310"), "9223372036854775807,10");
}

TEST_F(TrafficStatsTable, AWrongTypedDayLosesNeitherTheLifetimeNorThePrune)
{
    // A number sits where the day's text pair is expected. It must count as no total, and must not
    // stop the steps that load the lifetime or prune old days.
    store->setInt(TrafficStats::kDayPrefix + "20260310", 12);
    store->setString(TrafficStats::kLifetimeKey, "1000,2000");
    store->setString(TrafficStats::kDayPrefix + "20251231", "1,1");
    record(5, 5);
    // Just the new sample; the 12 of the wrong type is not taken over.
    EXPECT_EQ(stats.dayUp(), 5);
    EXPECT_EQ(stats.lifetimeUp(), 1005);
    EXPECT_EQ(stored(TrafficStats::kLifetimeKey), "1005,2005");
    EXPECT_FALSE(store->containsKey(TrafficStats::kDayPrefix + "20251231"));
}

TEST(TrafficStatsPairs, ReadsTwoCommaSeparatedCounts)
{
    // Text without exactly two parts gives 0 for both. With two parts each is judged alone: one
    // that is no number, is negative or does not fit a qint64 becomes 0, and its neighbour is
    // kept.
    const struct {
        const char* text;
        std::pair<qint64, qint64> pair;
    } cases[] = { { "12,34", { 12, 34 } }, { "12,x", { 12, 0 } }, { "12", { 0, 0 } },
                  { "1,2,3", { 0, 0 } },   { "-5,7", { 0, 7 } },  { "99999999999999999999,1", { 0, 1 } } };
    for (const auto& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(TrafficStats::parsePair(&text), c.pair) << c.text;
    }
    // A null pointer is accepted and reads as no traffic.
    EXPECT_EQ(TrafficStats::parsePair(nullptr), std::make_pair(qint64(0), qint64(0)));
    // Month and day are padded to two digits but the year is not, so the year 987 gives a key of
    // seven characters.
    EXPECT_EQ(TrafficStats::dayKeyOf(QDateTime(QDate(987, 1, 2), QTime(0, 0))), "9870102");
}

TEST(CoreSetupFailureHint, TakesTheFirstLineWithText)
{
    const QString notReady = appLocalizations().text("connectFailedCoreNotReady");
    // Lines are trimmed and blank ones skipped, so the third row gives its second line without the
    // spaces. When no line has text, the localised message takes over.
    const struct {
        QString message;
        QString hint;
    } cases[] = {
        { "", notReady },
        { "\n  \n", notReady },
        { "\n   second line  \nthird", "second line" },
        { "first\nsecond", "first" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(coreSetupFailureHint(CoreSetupException(std::nullopt, c.message)), c.hint) << c.message.toStdString();
}

TEST(ConfigSanity, RealNodesAreNoInternalFallbackEntries)
{
    // One non-empty provider map is enough, even without proxies. Among the proxies an entry must
    // be a map, and only an internal name rules it out: a node without a name still counts as
    // real.
    const struct {
        const char* what;
        Json config;
        bool real;
    } cases[] = {
        { "only fallback entries, empty providers",
          { { "proxy-providers", Json::object() }, { "proxies", { { { "name", "__zuvi_api_main__" } } } } },
          false },
        { "providers and no proxies", { { "proxy-providers", { { "p", Json::object() } } } }, true },
        { "a node without a name", { { "proxies", { Json::object() } } }, true },
        { "a named node", { { "proxies", { { { "name", "HK" } } } } }, true },
        { "no proxies", Json::object(), false },
        { "entries that are no maps", { { "proxies", { "HK" } } }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(rawConfigHasRealNodes(c.config), c.real) << c.what;
    // The same question asked of YAML text. Text that does not parse, or parses to something other
    // than a map, gives false and does not throw.
    EXPECT_TRUE(configHasRealNodes("proxies:\n  - {name: HK, type: ss}\n"));
    EXPECT_FALSE(configHasRealNodes("proxies: [\n  unclosed"));
    EXPECT_FALSE(configHasRealNodes("just text"));
}

TEST(ConfigSanity, TextKinds)
{
    const QString base64of16 = "QUJDREVGR0hJSktM";
    // The third row has its tag behind 600 other characters and stays text, so markup counts only
    // near the start. The same base64 characters give base64 at a length of 16 and text at 15. The
    // last row has spaces and a comma, which base64 does not use.
    const struct {
        QString text;
        const char* kind;
    } cases[] = {
        { "  ", "empty" },
        { "<!DOCTYPE html><p>", "html" },
        { QString(600, 'a') + "<body>", "text" },
        { "[\"a\", \"b\"]", "json" },
        { base64of16.left(15), "text" },
        { base64of16, "base64" },
        { "hello there, world", "text" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(classifyNonMapProfileText(c.text), QString::fromLatin1(c.kind)) << c.text.left(40).toStdString();
}

TEST(SubscriptionNetworkFailure, NamesTransportFailures)
{
    // Except for the timeout type, the errors here are told apart by their message. Case matters:
    // "Failed host lookup" counts as a network failure, the same words in lower case do not. A
    // null pointer means no error and gives false.
    const struct {
        std::exception_ptr error;
        bool network;
    } cases[] = {
        { nullptr, false },
        { std::make_exception_ptr(TimeoutException()), true },
        { std::make_exception_ptr(std::runtime_error("download: Connection refused")), true },
        { std::make_exception_ptr(std::runtime_error("SSL handshake failed: bad certificate")), true },
        { std::make_exception_ptr(std::runtime_error("Host sub.example not found")), true },
        { std::make_exception_ptr(std::runtime_error("Socket operation timed out")), true },
        { std::make_exception_ptr(std::runtime_error("download: Failed host lookup: 'sub'")), true },
        { std::make_exception_ptr(std::runtime_error("订阅下载超时")), true },
        { std::make_exception_ptr(std::runtime_error("failed host lookup")), false },
        { std::make_exception_ptr(std::runtime_error("ProfileHasNoNodes")), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSubscriptionNetworkFailure(c.error), c.network) << errorText(c.error).toStdString();
    // The wrapper puts its own name before the message of the error it holds, so the cause stays
    // readable in what().
    const SubscriptionRefreshFailed failed(std::make_exception_ptr(std::runtime_error("Connection reset")));
    EXPECT_STREQ(failed.what(), "SubscriptionRefreshFailed: Connection reset");
}

} // namespace
