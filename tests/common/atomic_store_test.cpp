#include "common/storage/atomic_file.h"
#include "common/storage/key_value_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writePlain(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

const char* kChildTargetEnv = "KESTIVO_TEST_ATOMIC_CHILD_TARGET";

} // namespace

// Runs only inside the child process started by the test below: writes the
// new content and is killed before the rename.
TEST(AtomicFileChild, WriteAndDie)
{
    const QString target = qEnvironmentVariable(kChildTargetEnv);
    if (target.isEmpty())
        GTEST_SKIP() << "only run as the writer of KilledWriterLeavesOldFileIntact";
    writeFileAtomically(target, QByteArrayLiteral("new content"));
}

TEST(AtomicFile, KilledWriterLeavesOldFileIntact)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("prefs.json"));
    writePlain(target, QByteArrayLiteral("old content"));

    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildTargetEnv), target);
    env.insert(QString::fromLatin1(kKillBeforeRenameEnv), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                { QStringLiteral("--gtest_filter=AtomicFileChild.WriteAndDie") });
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << "the writer must have been killed";

    EXPECT_EQ(readAll(target), QByteArrayLiteral("old content"));
    const QStringList temps = QDir(dir.path()).entryList({ QStringLiteral("prefs.json.*.tmp") }, QDir::Files);
    ASSERT_EQ(temps.size(), 1) << "the writer died after its temporary file was on disk";
    EXPECT_EQ(readAll(dir.filePath(temps.first())), QByteArrayLiteral("new content"));
}

TEST(AtomicFile, ReplacesOwnerOnlyAndFailsWithoutTouchingTheTarget)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("f"));
    writePlain(target, QByteArrayLiteral("old"));
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    writeFileAtomically(target, QByteArrayLiteral("new"));
    EXPECT_EQ(readAll(target), QByteArrayLiteral("new"));
    EXPECT_EQ(QFileInfo(target).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    // a directory in the target's place cannot be replaced by a file
    const QString blocked = dir.filePath(QStringLiteral("d"));
    QDir().mkpath(blocked + QStringLiteral("/inside"));
    EXPECT_THROW(writeFileAtomically(blocked, QByteArrayLiteral("x")), FileWriteError);
    EXPECT_TRUE(QFileInfo(blocked).isDir());
    EXPECT_EQ(QDir(dir.path()).entryList({ QStringLiteral("*.tmp") }, QDir::Files), QStringList());
}

TEST(KeyValueStore, TypedValuesPersistAndReload)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.json"));
    auto store = KeyValueStore::open(path);
    store->setString(QStringLiteral("s"), QStringLiteral("文本"));
    store->setBool(QStringLiteral("b"), true);
    store->setInt(QStringLiteral("i"), 1LL << 40);
    EXPECT_THROW(store->getInt(QStringLiteral("s")), KeyValueStore::TypeError);

    auto other = KeyValueStore::open(path);
    EXPECT_EQ(other->getString(QStringLiteral("s")), QStringLiteral("文本"));
    EXPECT_EQ(other->getBool(QStringLiteral("b")), true);
    EXPECT_EQ(other->getInt(QStringLiteral("i")), 1LL << 40);
    other->remove(QStringLiteral("b"));
    EXPECT_EQ(store->getBool(QStringLiteral("b")), true);
    store->reload();
    EXPECT_EQ(store->getBool(QStringLiteral("b")), std::nullopt);
    EXPECT_EQ(QFileInfo(path).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    // a failed write leaves the values as they were
    auto unwritable = KeyValueStore::open(dir.filePath(QStringLiteral("no-dir/prefs.json")));
    EXPECT_ANY_THROW(unwritable->setString(QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_FALSE(unwritable->containsKey(QStringLiteral("k")));
}

TEST(KeyValueStore, DamagedFileIsSetAsideAndAnEmptyStoreStarts)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.json"));
    // Nesting this deep is no file of ours; kept, it would overflow the stack
    // of the next write.
    const QByteArray deep = "{\"config\": \"{}\", \"x\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
    for (const QByteArray& damaged : { QByteArrayLiteral("{\"config\": \"trunc"), QByteArrayLiteral("[1, 2]"), deep }) {
        writePlain(path, damaged);
        EXPECT_THROW(KeyValueStore::open(path), KeyValueStore::FormatError);
        QString movedTo;
        auto store = KeyValueStore::openRecovering(path, &movedTo);
        EXPECT_FALSE(store->containsKey(QStringLiteral("config")));
        EXPECT_EQ(readAll(movedTo), damaged) << "the damaged file is kept aside";
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_TRUE(store->setString(QStringLiteral("k"), QStringLiteral("v")));
        QFile::remove(path);
    }
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".corrupt")));
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".corrupt.1"))) << "an earlier copy is not overwritten";
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".corrupt.2")));
}
