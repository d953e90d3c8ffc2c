/*
 * Checks the steps of start-up that touch stored data: opening the preferences file and finding
 * out whether a sign-in token is stored. The fixture gives each test a fresh directory for
 * preferences and boot log, and a secret store in memory in place of the system's. Tests put files
 * or secrets in place, await the boot function, then look at what is left on disk, in the secret
 * store and in the log. The shared store and the diagnostics are process-wide, so they are reset
 * between tests.
 */
#include "app/boot/app_main.h"
#include "boardsdk/app_token_storage.h"
#include "boardsdk/token_manager.h"
#include "common/async/flow_await.h"
#include "common/async/time_box.h"
#include "common/boot_diagnostics.h"
#include "common/security/secure_storage.h"
#include "common/storage/key_value_store.h"
#include "state/app_bootstrap.h"
#include "state/global_state.h"
#include "state/preferences.h"
#include "support/async_test.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace kestivo::test {

namespace {

/// A secret store in memory; "hang" makes every read answer late.
class Secrets : public SecureStorage {
public:
    QCoro::Task<SecureStoreRead> read(QString key) override
    {
        // Counted before the wait, so a read the caller gives up on still counts.
        ++reads;
        if (hang)
            co_await sleepFor(std::chrono::milliseconds(300));
        // A missing key answers an empty optional, which differs from a stored empty string.
        if (!values.contains(key))
            co_return std::optional<QString>();
        co_return std::optional<QString>(values.value(key));
    }
    QCoro::Task<SecureStoreAnswer> write(QString key, QString value) override
    {
        values.insert(key, value);
        co_return SecureStoreAnswer {};
    }
    QCoro::Task<SecureStoreAnswer> remove(QString key) override
    {
        values.remove(key);
        co_return SecureStoreAnswer {};
    }
    QHash<QString, QString> values;
    bool hang = false;
    int reads = 0;
};

class BootSequence : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Puts the boot log under this test's directory, so a log found there was written by this
        // test.
        qputenv("TMPDIR", dir.filePath("tmp").toUtf8());
        QDir().mkpath(dir.filePath("tmp"));
        BootDiagnostics::resetForTests();
        SecureStorage::setInstance(secrets);
        boardsdk::TokenManager::setStorage(std::make_shared<boardsdk::AppTokenStorage>());
    }
    void TearDown() override
    {
        // Lets the process-wide store go while its directory still exists: the fixture's members,
        // dir among them, are destroyed only after TearDown.
        KeyValueStore::setShared(nullptr);
        BootDiagnostics::resetForTests();
        qunsetenv("TMPDIR");
    }
    // Creates missing parent directories and replaces an existing file. The file closes on return,
    // so the bytes are on disk before a store opens it.
    static void write(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A missing log fails the test here. Tests that expect no log check for the file instead.
    QString bootLog() const
    {
        QFile file(BootDiagnostics::logFilePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll());
    }

    QTemporaryDir dir;
    std::shared_ptr<Secrets> secrets = std::make_shared<Secrets>();
};

} // namespace

TEST_F(BootSequence, DamagedStoreIsSetAsideAndAnotherProgramsFileSurvives)
{
    const QString own = dir.filePath("data/Kestivo/Kestivo/shared_preferences.json");
    // Same file name under another program's directory, to show that recovery goes by the exact
    // path it was given.
    const QString decoy = dir.filePath("data/other/zuvi/shared_preferences.json");
    write(own, "{ not json");
    write(decoy, "{ also not json, but not ours");

    auto store = await(openBootStore(own));
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->keys().isEmpty());
    QFile aside(own + ".corrupt");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("{ not json"));
    // The mask keeps only the read bits of group and others, and both must be off: mode 0600 gives
    // an empty set, 0644 does not. The copy may still hold a token.
    EXPECT_EQ(aside.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

    QFile other(decoy);
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), QByteArray("{ also not json, but not ours"));
    EXPECT_FALSE(QFile::exists(decoy + ".corrupt"));

    const QString log = bootLog();
    EXPECT_TRUE(log.contains("] ERROR/shared-prefs-corrupt :: ")) << log.toStdString();
    // One candidate, although two damaged files exist: the decoy was not even considered.
    EXPECT_TRUE(log.contains("shared-prefs-corrupt-candidates :: count=1"));
    EXPECT_TRUE(log.contains("shared-prefs-corrupt-purged"));
    EXPECT_TRUE(log.contains("shared-prefs-recovered"));
}

TEST_F(BootSequence, HealthyStoreOpensWithoutBootLogEntries)
{
    const QString own = dir.filePath("data/shared_preferences.json");
    write(own, R"({"flutter.x": "kept"})");
    auto store = await(openBootStore(own));
    EXPECT_EQ(store->getString("flutter.x"), QString("kept"));
    EXPECT_FALSE(QFile::exists(own + ".corrupt"));
    // The log file is created by its first entry, so a healthy start leaves none at all.
    EXPECT_FALSE(QFile::exists(BootDiagnostics::logFilePath()));
}

// A store on a disk that hangs (here a pipe nobody writes to) gives up after
// the limit with its own entry in the boot log; the hung read is let go.
TEST_F(BootSequence, AStoreThatDoesNotOpenInTimeEndsStartUp)
{
    const QString own = dir.filePath("hung/shared_preferences.json");
    QDir().mkpath(QFileInfo(own).absolutePath());
    // Opening a pipe for reading blocks until a writer opens it, which makes the store's read hang
    // without a slow disk.
    ASSERT_EQ(::mkfifo(QFile::encodeName(own).constData(), 0600), 0);
    EXPECT_THROW(await(openBootStore(own, std::chrono::milliseconds(200))), TimeoutException);
    // The entry's name is fixed: it says 5s although the limit in this call is 200 ms.
    EXPECT_TRUE(bootLog().contains("] ERROR/shared-prefs-timeout-5s :: ")) << bootLog().toStdString();
    // Running out of time says nothing about the content, so the file must not be set aside as
    // damaged.
    EXPECT_FALSE(QFile::exists(own + ".corrupt"));
    // Let the reader go: a writer that closes at once gives it an empty file.
    const int writer = ::open(QFile::encodeName(own).constData(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ::close(writer);
}

// A plain copy moves into the secret store, or, when the store holds a
// token already (a move cut short after its write), is dropped: either way
// the file holds no token afterwards.
TEST_F(BootSequence, PlainTokenCopyCountsAndLeavesTheFile)
{
    for (const bool alreadyStored : { false, true }) {
        SCOPED_TRACE(alreadyStored ? "the secret store holds a token" : "the secret store is empty");
        // Each pass has its own file, so nothing the first pass saved can reach the second.
        const QString path = dir.filePath(alreadyStored ? "prefs-stored.json" : "prefs.json");
        write(path, R"({"xboard_token": "plain-legacy-token"})");
        secrets->values.clear();
        if (alreadyStored)
            secrets->values.insert("xboard_token", "secret-token");
        // Drops the previous pass's store before the next one is opened and shared.
        KeyValueStore::setShared(nullptr);
        KeyValueStore::setShared(KeyValueStore::open(path));

        EXPECT_TRUE(await(bootHasStoredToken()));
        // A token already in the secret store wins: on the second pass the plain copy must not
        // overwrite "secret-token".
        EXPECT_EQ(secrets->values.value("xboard_token"),
                  QString(alreadyStored ? "secret-token" : "plain-legacy-token"));
        EXPECT_FALSE(KeyValueStore::shared()->containsKey("xboard_token"));
        // Reads the file itself, not the store's view in memory: the removal must have reached the
        // disk by the time the check answers.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("plain-legacy-token"));
    }
}

TEST_F(BootSequence, TokenCheckAnswersFromSecretStoreOrNothing)
{
    // No such file was written, so the store opens empty and only the secret store can supply a
    // token.
    KeyValueStore::setShared(KeyValueStore::open(dir.filePath("prefs.json")));
    EXPECT_FALSE(await(bootHasStoredToken()));
    secrets->values.insert("xboard_token", "secret-token");
    // The earlier "no" is not remembered: the same question sees the token stored since.
    EXPECT_TRUE(await(bootHasStoredToken()));
}

TEST_F(BootSequence, HangingSecretStoreIsAskedTwiceThenCountsAsNoToken)
{
    KeyValueStore::setShared(KeyValueStore::open(dir.filePath("prefs.json")));
    // The token is there, so the "no" below can come only from the reads being too slow: they take
    // 300 ms, far beyond both durations passed in.
    secrets->values.insert("xboard_token", "secret-token");
    secrets->hang = true;
    EXPECT_FALSE(await(bootHasStoredToken(std::chrono::milliseconds(50), std::chrono::milliseconds(10))));
    EXPECT_EQ(secrets->reads, 2);
    // The late answers end before the store goes.
    spin(std::chrono::milliseconds(500));
}

// Compares addresses, not values: an equal but separate preferences object would fail, since the
// two sides would then not share what they write.
TEST(ProcessWideBootstrap, StandsOnTheProcessWidePreferences)
{
    // The global state's start-up reads and writes through these.
    EXPECT_EQ(&appBootstrap().preferences(), &preferences());
    EXPECT_EQ(&globalState().preferences(), &preferences());
}

// The rows sit at the edges of the bands: 799 has no name and 800 is INFO, 999 is still WARNING
// and 1000 is ERROR. Levels between the round numbers take the name of the band below, so 850 is
// INFO.
TEST(SdkLogLevels, NamesByLevel)
{
    const std::pair<int, std::optional<QString>> cases[] = {
        { 700, std::nullopt },      { 799, std::nullopt },       { 800, QString("INFO") },
        { 850, QString("INFO") },   { 900, QString("WARNING") }, { 999, QString("WARNING") },
        { 1000, QString("ERROR") }, { 1200, QString("ERROR") },
    };
    for (const auto& [level, name] : cases)
        EXPECT_EQ(sdkLevelName(level), name) << level;
}

} // namespace kestivo::test
