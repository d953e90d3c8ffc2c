/*
 * Checks on real files in temporary directories that a file is replaced whole or not at all, that
 * writes to one path run in order, and that the key-value store on top keeps its values. The
 * store's writes go through the same atomic replacement, so the hook that runs before the rename
 * can kill a writer in one test and count file writes in another. That hook is shared by the
 * process and has to be reset after use. A file may have one live store at a time, so the tests
 * drop a store before they open its file again.
 */
#include "common/async/flow_await.h"
#include "common/storage/atomic_file.h"
#include "common/storage/key_value_store.h"
#include "support/async_test.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <vector>

using namespace kestivo;
using kestivo::test::await;

namespace {

// A file that cannot be opened reads as empty, the same as an empty file; where the difference
// matters, the tests check for existence separately.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes in place, without the temporary file and rename, to play another process or an earlier
// version of the content. A failed ASSERT leaves only this helper, not the test that called it.
void writePlain(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Does two jobs: its presence tells the child to do the write, and its value is the file to write.
const char* kChildTargetEnv = "KESTIVO_TEST_ATOMIC_CHILD_TARGET";

} // namespace

// Runs only inside the child process started by the test below: writes the
// new content and is killed before the rename.
TEST(AtomicFileChild, WriteAndDie)
{
    // In an ordinary run of the whole suite the variable is not set, so this test skips itself and
    // does not kill the test process.
    const QString target = qEnvironmentVariable(kChildTargetEnv);
    if (target.isEmpty())
        GTEST_SKIP() << "only run as the writer of KilledWriterLeavesOldFileIntact";
    // SIGKILL cannot be caught, so no destructor or cleanup runs and the temporary file stays
    // behind, as after a real kill.
    setBeforeRenameHookForTests([] { ::raise(SIGKILL); });
    writeFileAtomically(target, QByteArrayLiteral("new content"));
}

TEST(AtomicFile, KilledWriterLeavesOldFileIntact)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("prefs.json"));
    writePlain(target, QByteArrayLiteral(R"({"k":"old"})"));

    QProcess child;
    // Starts from the current environment, so the child keeps whatever the test program needs in
    // order to run, and adds the target.
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildTargetEnv), target);
    child.setProcessEnvironment(env);
    // Starts this same test program again, limited by the filter to the one test above.
    child.start(QCoreApplication::applicationFilePath(),
                { QStringLiteral("--gtest_filter=AtomicFileChild.WriteAndDie") });
    ASSERT_TRUE(child.waitForFinished(30000));
    // Qt reports death by a signal as CrashExit. A child that skipped the test or matched none
    // would end normally and be caught here.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << "the writer must have been killed";

    EXPECT_EQ(readAll(target), QByteArrayLiteral(R"({"k":"old"})"));
    const QStringList temps = QDir(dir.path()).entryList({ QStringLiteral("prefs.json.*.tmp") }, QDir::Files);
    ASSERT_EQ(temps.size(), 1) << "the writer died after its temporary file was on disk";
    EXPECT_EQ(readAll(dir.filePath(temps.first())), QByteArrayLiteral("new content"));

    // The next start removes what the dead writer left once it is stale; a
    // fresh one (a writer may be at work) and other files stay.
    const QString stale = dir.filePath(temps.first());
    // Named like a real leftover, with two numeric fields before .tmp, but just written, so its
    // age has to protect it. The next name lacks the numbers, so it must not be taken for a
    // leftover at all.
    const QString fresh = target + QStringLiteral(".1734480000000000.7.tmp");
    const QString other = target + QStringLiteral(".backup.tmp");
    writePlain(fresh, "x");
    writePlain(other, "x");
    // Opening the store is what clears leftovers. The returned store is dropped at once, which
    // leaves the file free for the second opening below.
    KeyValueStore::open(target);
    EXPECT_TRUE(QFileInfo::exists(stale)) << "younger than a minute";
    QFile staleFile(stale);
    ASSERT_TRUE(staleFile.open(QIODevice::ReadWrite));
    // Only the modification time changes between the two openings, from just now to two minutes
    // ago, past the limit of one minute. The age is therefore taken from the file's time and not
    // from its name.
    ASSERT_TRUE(staleFile.setFileTime(QDateTime::currentDateTime().addSecs(-120), QFileDevice::FileModificationTime));
    staleFile.close();
    KeyValueStore::open(target);
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(fresh));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_EQ(readAll(target), QByteArrayLiteral(R"({"k":"old"})"));
}

TEST(AtomicFile, ReplacesOwnerOnlyAndFailsWithoutTouchingTheTarget)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("f"));
    writePlain(target, QByteArrayLiteral("old"));
    // Others may read the old file, so the owner-only result below shows that the new file does
    // not inherit its permissions.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    writeFileAtomically(target, QByteArrayLiteral("new"));
    EXPECT_EQ(readAll(target), QByteArrayLiteral("new"));
    // Qt also reports the rights of the current user, here the owner, so the User flags appear
    // next to the Owner flags.
    EXPECT_EQ(QFileInfo(target).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    // a directory in the target's place cannot be replaced by a file
    const QString blocked = dir.filePath(QStringLiteral("d"));
    QDir().mkpath(blocked + QStringLiteral("/inside"));
    EXPECT_THROW(writeFileAtomically(blocked, QByteArrayLiteral("x")), FileWriteError);
    EXPECT_TRUE(QFileInfo(blocked).isDir());
    // A failed replacement must also remove its own temporary file.
    EXPECT_EQ(QDir(dir.path()).entryList({ QStringLiteral("*.tmp") }, QDir::Files), QStringList());
}

TEST(AtomicWriteQueue, EverySpellingOfAPathJoinsOneQueue)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    // The link points to the directory that contains it, so link/x leads back to the same x and
    // only resolving the link shows that.
    ASSERT_TRUE(QFile::link(dir.path(), dir.filePath(QStringLiteral("link"))));
    const QString plain = dir.filePath(QStringLiteral("x"));
    const QStringList spellings {
        dir.path() + QStringLiteral("/./x"),
        dir.path() + QStringLiteral("/sub/../x"),
        dir.path() + QStringLiteral("/link/x"),
        QDir::current().relativeFilePath(plain),
    };
    // The first write's content comes late; had another spelling its own
    // queue, its write would land first and be overwritten by the older one.
    std::function<QCoro::Task<QByteArray>()> late = []() -> QCoro::Task<QByteArray> {
        co_await sleepFor(std::chrono::milliseconds(200));
        co_return QByteArrayLiteral("first");
    };
    auto& queue = AtomicWriteQueue::instance();
    std::vector<QCoro::Task<>> writes;
    // The first write passes a function that produces the content, and the later ones pass
    // finished bytes. Those are ready at once but still have to wait their turn.
    writes.push_back(queue.write(plain, late));
    for (const QString& spelling : spellings)
        writes.push_back(queue.write(spelling, spelling.toUtf8()));
    // Counts paths and not writes: five writes are waiting, but all of them are for one file.
    EXPECT_EQ(queue.pendingPaths(), 1);
    for (auto& write : writes)
        await(std::move(write));
    // The writes land in the order they were queued, so the content of the last spelling remains.
    EXPECT_EQ(readAll(plain), spellings.last().toUtf8());
    EXPECT_EQ(queue.pendingPaths(), 0);
    EXPECT_EQ(QDir(dir.path()).entryList({ QStringLiteral("*.tmp") }, QDir::Files), QStringList());
}

TEST(KeyValueStore, TypedValuesPersistAndReload)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.json"));
    auto store = KeyValueStore::open(path);
    store->setString(QStringLiteral("s"), QStringLiteral("文本"));
    store->setBool(QStringLiteral("b"), true);
    // Too large for 32 bits, so a narrowing on the way to the file or back would show.
    store->setInt(QStringLiteral("i"), 1LL << 40);
    // A value of another type throws, while an absent key gives nullopt, so callers can tell the
    // two apart.
    EXPECT_THROW(store->getInt(QStringLiteral("s")), KeyValueStore::TypeError);
    store.reset();

    store = KeyValueStore::open(path);
    EXPECT_EQ(store->getString(QStringLiteral("s")), QStringLiteral("文本"));
    EXPECT_EQ(store->getBool(QStringLiteral("b")), true);
    EXPECT_EQ(store->getInt(QStringLiteral("i")), 1LL << 40);
    // Another process changed the file: reload takes its version.
    writePlain(path, QByteArrayLiteral(R"({"s": "theirs"})"));
    // Reads come from the copy in memory, so the outside change stays unseen until reload. After
    // it, keys that the new file lacks are gone.
    EXPECT_EQ(store->getBool(QStringLiteral("b")), true);
    store->reload();
    EXPECT_EQ(store->getBool(QStringLiteral("b")), std::nullopt);
    EXPECT_EQ(store->getString(QStringLiteral("s")), QStringLiteral("theirs"));
    store->setInt(QStringLiteral("i"), 1);
    EXPECT_EQ(QFileInfo(path).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    // a failed write leaves the values as they were
    auto unwritable = KeyValueStore::open(dir.filePath(QStringLiteral("no-dir/prefs.json")));
    EXPECT_ANY_THROW(unwritable->setString(QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_FALSE(unwritable->containsKey(QStringLiteral("k")));
}

TEST(KeyValueStore, AFileHasOneStoreInTheProcess)
{
    // Each store rewrites the whole file from its own copy: a second store of
    // one file would delete what the first one wrote.
#ifdef NDEBUG
    GTEST_SKIP() << "a release build logs the second opening and hands out the live store";
#endif
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.json"));
    auto store = KeyValueStore::open(path);
    EXPECT_THROW(KeyValueStore::open(path), std::logic_error);
    EXPECT_THROW(KeyValueStore::open(dir.filePath(QStringLiteral("sub/../prefs.json"))), std::logic_error)
        << "the same file by another spelling";
    // Recovering must refuse as well, or it would be a way to get a second store for the file.
    EXPECT_THROW(KeyValueStore::openRecovering(path), std::logic_error);
    const auto other = KeyValueStore::open(dir.filePath(QStringLiteral("other.json")));
    EXPECT_NE(other, store);

    store->setString(QStringLiteral("k"), QStringLiteral("v"));
    store.reset();
    store = KeyValueStore::open(path);
    EXPECT_EQ(store->getString(QStringLiteral("k")), QStringLiteral("v")) << "free again once the first is gone";
}

TEST(KeyValueStore, DamagedFileIsSetAsideAndAnEmptyStoreStarts)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.json"));
    // Nesting this deep is no file of ours; kept, it would overflow the stack
    // of the next write.
    const QByteArray deep = "{\"config\": \"{}\", \"x\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
    // Three kinds of damage: text that breaks off, valid JSON that is not an object, and nesting
    // that is too deep.
    for (const QByteArray& damaged : { QByteArrayLiteral("{\"config\": \"trunc"), QByteArrayLiteral("[1, 2]"), deep }) {
        writePlain(path, damaged);
        // Readable by group and others, so the check below shows that the copy set aside has its
        // rights narrowed.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        // The plain opening throws and leaves the file where it is, so the recovering one below
        // still finds it and can move it.
        EXPECT_THROW(KeyValueStore::open(path), KeyValueStore::FormatError);
        QString movedTo;
        auto store = KeyValueStore::openRecovering(path, &movedTo);
        EXPECT_FALSE(store->containsKey(QStringLiteral("config")));
        EXPECT_EQ(readAll(movedTo), damaged) << "the damaged file is kept aside";
        EXPECT_EQ(QFileInfo(movedTo).permissions(),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser)
            << "owner-only like the store itself";
        // The damaged file was moved and not copied, and the new store creates no file until its
        // first write.
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_TRUE(store->setString(QStringLiteral("k"), QStringLiteral("v")));
        QFile::remove(path);
    }
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".corrupt")));
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".corrupt.1"))) << "an earlier copy is not overwritten";
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".corrupt.2")));
}

TEST(KeyValueStore, LaterWritesAreDurableWhenTheyEndAndKeepTheNewestValue)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.json"));
    auto store = KeyValueStore::open(path);

    // A burst of changes, with a direct write among them: a few file writes,
    // not one per change.
    static std::atomic<int> fileWrites { 0 };
    fileWrites = 0;
    setBeforeRenameHookForTests([] { ++fileWrites; });
    std::vector<QCoro::Task<bool>> writes;
    for (int i = 0; i < 20; ++i)
        writes.push_back(store->writeInt(QStringLiteral("n"), i));
    writes.push_back(store->writeString(QStringLiteral("s"), QStringLiteral("later")));
    EXPECT_EQ(store->getInt(QStringLiteral("n")), 19) << "visible at once";
    // Written directly in the middle of the burst. The queued writes that finish later must not
    // bring back a state without it, which the check of the file confirms.
    store->setBool(QStringLiteral("direct"), true);
    // The key was never set; removing it still succeeds and counts as one of the 24 changes.
    writes.push_back(store->writeRemoval(QStringLiteral("gone")));
    writes.push_back(store->writeBool(QStringLiteral("b"), true));
    for (auto& write : writes)
        EXPECT_TRUE(await(std::move(write)));
    // Cleared before the checks, so the writes further down and in later tests no longer run this
    // counter.
    setBeforeRenameHookForTests(nullptr);
    // An upper bound and not an exact number, since how the changes are grouped may vary: 20
    // numbers, one text, one direct write, one removal and one flag.
    EXPECT_LE(fileWrites.load(), 4) << "24 changes";

    const Json onDisk = Json::parse(readAll(path).toStdString());
    EXPECT_EQ(onDisk["n"], 19);
    EXPECT_EQ(onDisk["s"], "later");
    EXPECT_EQ(onDisk["direct"], true);
    EXPECT_EQ(onDisk["b"], true);
    EXPECT_EQ(QFileInfo(path).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    // Each write's task ends only once the file holds its change.
    auto one = store->writeString(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_TRUE(await(std::move(one)));
    EXPECT_EQ(Json::parse(readAll(path).toStdString())["k"], "v");

    auto unwritable = KeyValueStore::open(dir.filePath(QStringLiteral("no-dir/prefs.json")));
    // A queued write reports its failure through the task, so the exception appears when the task
    // is awaited and not at the call.
    EXPECT_THROW(await(unwritable->writeString(QStringLiteral("k"), QStringLiteral("v"))), FileWriteError);
}

TEST(KeyValueStore, ReloadKeepsChangesNotYetOnDisk)
{
    // Reading the file again (to take another process's changes) while
    // changes are still on their way to it must not drop them: their callers
    // are told they are saved.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.json"));
    auto store = KeyValueStore::open(path);
    // The other process writes after the store was opened, so the store's copy in memory does not
    // know this content yet.
    writePlain(path, QByteArrayLiteral(R"({"other":"theirs"})"));
    auto first = store->writeString(QStringLiteral("a"), QStringLiteral("1"));
    auto second = store->writeString(QStringLiteral("b"), QStringLiteral("2"));
    // Neither write has been awaited yet, and the file holds neither key. Reload therefore has to
    // lay the waiting changes over what it reads.
    store->reload();
    EXPECT_EQ(store->getString(QStringLiteral("b")), QStringLiteral("2")) << "still visible";
    EXPECT_TRUE(await(std::move(first)));
    EXPECT_TRUE(await(std::move(second)));

    // The file itself is read here, because the values in memory alone would not show that both
    // changes were saved.
    const Json onDisk = Json::parse(readAll(path).toStdString());
    EXPECT_EQ(onDisk["a"], "1");
    EXPECT_EQ(onDisk["b"], "2");
    EXPECT_EQ(store->getString(QStringLiteral("a")), QStringLiteral("1"));
}

TEST(KeyValueStore, TextListsPersistAndRefuseOtherShapes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.json"));
    auto store = KeyValueStore::open(path);
    EXPECT_TRUE(await(store->writeStringList(QStringLiteral("l"), { QStringLiteral("12"), QStringLiteral("七") })));
    // The list is stored as a plain JSON array of strings; "12" stays text and does not become a
    // number.
    EXPECT_EQ(Json::parse(readAll(path).toStdString())["l"], Json::parse(R"(["12", "七"])"));
    store->setString(QStringLiteral("s"), QStringLiteral("x"));
    // A single string is not read as a list of one: it throws, while the absent key below gives
    // nullopt.
    EXPECT_THROW(store->getStringList(QStringLiteral("s")), KeyValueStore::TypeError);
    EXPECT_EQ(store->getStringList(QStringLiteral("absent")), std::nullopt);
}
