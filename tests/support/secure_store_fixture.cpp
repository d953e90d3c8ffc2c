/*
 * Gives account tests an in-memory secure store whose answers the test controls, and a fixture
 * that points the app's shared state at a temporary home. The store reads its public flags at the
 * time of each call, so a test can change its behaviour midway. SetUp sets the home folder before
 * it opens the preferences there, and both SetUp and TearDown reset the process-wide key and
 * protection state so that it does not carry over between tests.
 */
#include "secure_store_fixture.h"

#include "common/async/flow_await.h"

#include <QFile>

namespace kestivo::test {

QCoro::Task<SecureStoreRead> MemorySecureStorage::read(QString key)
{
    ++reads;
    if (answerDelay.count() > 0)
        co_await sleepFor(answerDelay);
    if (hold) {
        // The local copy keeps the completer alive across the wait, even if the test clears or
        // replaces `hold` while this read is suspended.
        auto waiting = hold;
        co_await waiting->future();
    }
    // The flags are looked at only after the waits, so a test can change the outcome of a read
    // already under way. When both are set, unavailable wins over failReads.
    if (unavailable)
        co_return SecureStoreAnswer::unavailableBecause(QStringLiteral("no secret service"));
    if (failReads)
        co_return SecureStoreAnswer::failedBecause(QStringLiteral("store unavailable"));
    // A missing key is a successful answer holding no value, distinct from a failed read.
    if (!values.contains(key))
        co_return std::optional<QString>();
    co_return std::optional<QString>(values.value(key));
}

QCoro::Task<SecureStoreAnswer> MemorySecureStorage::write(QString key, QString value)
{
    if (answerDelay.count() > 0)
        co_await sleepFor(answerDelay);
    if (unavailable)
        co_return SecureStoreAnswer::unavailableBecause(QStringLiteral("no secret service"));
    if (failWrites)
        co_return SecureStoreAnswer::failedBecause(QStringLiteral("store unavailable"));
    values.insert(key, value);
    co_return SecureStoreAnswer {};
}

QCoro::Task<SecureStoreAnswer> MemorySecureStorage::remove(QString key)
{
    if (unavailable)
        co_return SecureStoreAnswer::unavailableBecause(QStringLiteral("no secret service"));
    if (failWrites)
        co_return SecureStoreAnswer::failedBecause(QStringLiteral("store unavailable"));
    values.remove(key);
    co_return SecureStoreAnswer {};
}

void AccountFixture::SetUp()
{
    // A failure here leaves SetUp before any shared state is changed, and GoogleTest then skips
    // the test body but still runs TearDown.
    ASSERT_TRUE(home.isValid());
    setAppHomeDir(home.path());
    SecureStorage::setInstance(secure);
    DataProtection::instance().resetForTests();
    ProfileKey::resetForTests();
    // A file has one store: the one of a previous SetUp goes first.
    KeyValueStore::setShared(nullptr);
    store.reset();
    store = KeyValueStore::open(home.filePath(QStringLiteral("prefs.json")));
    KeyValueStore::setShared(store);
    BuildValues::instance().set(QStringLiteral("LEGACY_OBF_MASK_HEX"), kObfMaskHex);
    BuildValues::instance().set(QStringLiteral("LEGACY_PROFILE_KEY_MASK_HEX"), kKeyFileMaskHex);
}

void AccountFixture::TearDown()
{
    DataProtection::instance().resetForTests();
    ProfileKey::resetForTests();
    KeyValueStore::setShared(nullptr);
    setAppHomeDir(QString());
}

QByteArray AccountFixture::readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty result as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void AccountFixture::writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace kestivo::test
