#include "common/async/flow_await.h"
#include "common/async/time_box.h"
#include "common/security/aes_cipher.h"
#include "common/security/profile_crypto.h"
#include "common/security/stored_key.h"
#include "common/security/url_obfuscation.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/secure_store_fixture.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestivo;
using kestivo::test::await;

namespace {

const QString kStoreName = QStringLiteral("zuvi_profile_file_key_v3");
const QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;

/// Forgets both loaded keys, as a new process would.
void newProcess()
{
    ProfileKey::resetForTests();
    DataProtection::instance().resetForTests();
}

/// One of the two keys kept this way, as its users see it: what is sealed
/// with it and whether that opens again.
struct KeptKey {
    const char* name;
    QString (*file)();
    QByteArray (*seal)(const QByteArray& plain);
    std::optional<QByteArray> (*open)(const QByteArray& sealed);
};

const KeptKey kKeptKeys[] = {
    { "protection key", &DataProtection::keyFilePath,
      [](const QByteArray& plain) { return await(DataProtection::instance().protectAsync(plain)); },
      [](const QByteArray& sealed) { return await(DataProtection::instance().unprotectAsync(sealed)); } },
    { "profile key", &ProfileKey::keyFilePath,
      [](const QByteArray& plain) { return ProfileCrypto::encrypt(plain, await(ProfileKey::get())); },
      [](const QByteArray& sealed) { return ProfileCrypto::tryDecrypt(sealed, await(ProfileKey::get())); } },
};

/// A store whose reads of one entry fail, as a keyring that cannot open it.
class OneEntryFailing : public test::MemorySecureStorage {
public:
    QString failing;
    QCoro::Task<SecureStoreRead> read(QString key) override
    {
        if (key == failing)
            co_return SecureStoreAnswer::failedBecause(QStringLiteral("cannot read this entry"));
        co_return co_await MemorySecureStorage::read(key);
    }
};

class ProfileKeyTest : public test::AccountFixture {
protected:
    /// What a new process would load.
    QByteArray loadAsNewProcess()
    {
        ProfileKey::resetForTests();
        DataProtection::instance().resetForTests();
        return await(ProfileKey::get());
    }
    QByteArray storedKey() const { return QByteArray::fromBase64(secure->values.value(kStoreName).toLatin1()); }
    /// A 16-byte key named `id` ("<id>_key" in the store, keys/<id>.key on
    /// disk), kept in its file as base64.
    StoredKeySpec base64KeySpec(const QString& id)
    {
        StoredKeySpec s;
        s.secureStoreName = id + QStringLiteral("_key");
        s.length = 16;
        s.logTag = QStringLiteral("[%1]").arg(id);
        s.filePath = path(QStringLiteral("keys/%1.key").arg(id));
        s.keyFromFile
            = [](QByteArray text) -> QCoro::Task<std::optional<QByteArray>> { co_return QByteArray::fromBase64(text); };
        s.fileTextFor = [](QByteArray key) -> QCoro::Task<QByteArray> { co_return key.toBase64(); };
        return s;
    }
};

} // namespace

TEST_F(ProfileKeyTest, ConcurrentFirstCallersShareOneLoad)
{
    auto a = ProfileKey::get();
    auto b = ProfileKey::get();
    auto c = ProfileKey::get();
    const QByteArray key = await(std::move(a));
    EXPECT_EQ(await(std::move(b)), key);
    EXPECT_EQ(await(std::move(c)), key);
    EXPECT_EQ(key.size(), 16);
    EXPECT_EQ(secure->reads, 2) << "one load of each key (the file's copy is protected by the other), each under "
                                   "its creation lock";
    EXPECT_EQ(storedKey(), key);
    EXPECT_EQ(await(ProfileKey::get()), key) << "later callers get the cached key";
    EXPECT_TRUE(QFileInfo::exists(ProfileKey::keyFilePath())) << "the key file is the copy of record";
    EXPECT_EQ(loadAsNewProcess(), key);
}

TEST_F(ProfileKeyTest, UnwritableStoreFallsBackToProtectedFileThenMovesIntoStore)
{
    secure->failWrites = true;
    const QByteArray key = await(ProfileKey::get());
    const QString file = ProfileKey::keyFilePath();
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(QFileInfo(file).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_NE(QByteArray::fromBase64(readFile(file)).size(), 16) << "the file holds the protected form";
    EXPECT_FALSE(readFile(file).contains(key.toBase64()));

    secure->failWrites = false;
    EXPECT_EQ(loadAsNewProcess(), key);
    EXPECT_EQ(storedKey(), key);
    EXPECT_TRUE(QFileInfo::exists(file)) << "copied into the store, the file stays";
}

TEST_F(ProfileKeyTest, LegacyMaskedKeyFileIsRead)
{
    const QByteArray key = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10");
    writeFile(ProfileKey::keyFilePath(),
              xorWithKey(key, QByteArray::fromHex(test::kKeyFileMaskHex.toLatin1())).toBase64());
    ASSERT_TRUE(QFile::setPermissions(ProfileKey::keyFilePath(), kOwnerOnly));
    EXPECT_EQ(await(ProfileKey::get()), key);
    EXPECT_EQ(storedKey(), key);
}

TEST_F(ProfileKeyTest, UnreadableStoreGetsATemporaryKeyAndIsNeverOverwritten)
{
    for (const bool failReads : { false, true }) {
        SCOPED_TRACE(failReads ? "store read fails" : "stored value of 15 bytes");
        const QString stored = QString::fromLatin1(QByteArray(15, 'q').toBase64());
        secure->values.insert(kStoreName, stored);
        secure->failReads = failReads;
        const QByteArray first = loadAsNewProcess();
        EXPECT_EQ(first.size(), 16);
        secure->failReads = false;
        EXPECT_EQ(secure->values.value(kStoreName), stored);
        EXPECT_FALSE(QFileInfo::exists(ProfileKey::keyFilePath()));
        EXPECT_NE(loadAsNewProcess(), first);
    }
}

TEST_F(ProfileKeyTest, WithoutAnyStoreTheKeyFileIsTheLastingPlace)
{
    secure->unavailable = true;
    test::LogCapture log;
    const QByteArray key = await(ProfileKey::get());
    ASSERT_TRUE(QFileInfo::exists(ProfileKey::keyFilePath()));
    EXPECT_EQ(log.count(QStringLiteral("[profile_key] key source: new key in the key file")), 1);
    EXPECT_EQ(log.count(QString::fromLatin1(key.toBase64())), 0) << "the key itself is never logged";
    EXPECT_EQ(loadAsNewProcess(), key);
    EXPECT_EQ(log.count(QStringLiteral("[profile_key] key source: key file")), 1);
    EXPECT_TRUE(QFileInfo::exists(ProfileKey::keyFilePath()));
    EXPECT_TRUE(secure->values.isEmpty());

    secure->unavailable = false;
    EXPECT_EQ(loadAsNewProcess(), key) << "a store that appears later takes the key over";
    EXPECT_EQ(storedKey(), key);
    EXPECT_TRUE(QFileInfo::exists(ProfileKey::keyFilePath()));

    // ... and when it is gone again, the file still gives the same key; a
    // file removed meanwhile is written again from the store.
    secure->unavailable = true;
    EXPECT_EQ(loadAsNewProcess(), key);
    secure->unavailable = false;
    ASSERT_TRUE(QFile::remove(ProfileKey::keyFilePath()));
    EXPECT_EQ(loadAsNewProcess(), key);
    secure->unavailable = true;
    EXPECT_EQ(loadAsNewProcess(), key);
}

// A key file cut short or overwritten never gives its key back: it is kept
// aside, as a damaged preferences file is, and a lasting key takes its place,
// so what is written from then on reads back in every later run. With a
// keyring that holds the key the file is written again from it, for the runs
// without one.
TEST_F(ProfileKeyTest, DamagedKeyFileIsKeptAsideAndALastingKeyTakesItsPlace)
{
    const struct {
        const char* name;
        QByteArray (*damage)(const QByteArray& text);
    } damages[] = {
        { "cut short", [](const QByteArray& text) { return text.left(text.size() / 2); } },
        { "garbage", [](const QByteArray&) { return QByteArrayLiteral("not a key file\n"); } },
        { "emptied", [](const QByteArray&) { return QByteArray(); } },
    };
    int n = 0;
    for (const KeptKey& kept : kKeptKeys) {
        for (const auto& damage : damages) {
            for (const bool keyringAtFirst : { false, true }) {
                SCOPED_TRACE(std::string(kept.name) + ", " + damage.name
                             + (keyringAtFirst ? ", a keyring in the first run only" : ", no keyring"));
                setAppHomeDir(path(QStringLiteral("home%1").arg(++n)));
                secure->values.clear();
                secure->unavailable = !keyringAtFirst;
                newProcess();
                kept.seal("before the damage");
                const QString file = kept.file();
                const QByteArray damaged = damage.damage(readFile(file));
                writeFile(file, damaged);

                newProcess();
                const QByteArray first = kept.seal("run 1");
                secure->unavailable = true;
                newProcess();
                EXPECT_EQ(kept.open(first), QByteArray("run 1")) << "run 2";
                const QByteArray second = kept.seal("run 2");
                newProcess();
                EXPECT_EQ(kept.open(first), QByteArray("run 1")) << "run 3";
                EXPECT_EQ(kept.open(second), QByteArray("run 2")) << "run 3";

                const QString aside = file + QStringLiteral(".corrupt");
                EXPECT_EQ(readFile(aside), damaged) << "the damaged bytes are kept aside";
                EXPECT_EQ(QFileInfo(aside).permissions(), kOwnerOnly);
                EXPECT_EQ(QFileInfo(file).permissions(), kOwnerOnly);
            }
        }
    }
}

// The profile key file is protected with the protection key. While that key
// is one for this run only, a file it cannot open is not damaged: it is left
// as it is for a run that has the lasting key again.
TEST_F(ProfileKeyTest, ProfileKeyFileIsLeftAloneWhileTheProtectionKeyIsForThisRunOnly)
{
    auto failing = std::make_shared<OneEntryFailing>();
    SecureStorage::setInstance(failing);
    failing->unavailable = true;
    const QByteArray sealed = kKeptKeys[1].seal("kept");
    const QString file = ProfileKey::keyFilePath();
    const QByteArray text = readFile(file);

    // No protection key file, and a keyring that cannot read its entry: the
    // protection key is one for this run only.
    ASSERT_TRUE(QFile::remove(DataProtection::keyFilePath()));
    failing->unavailable = false;
    failing->failing = QStringLiteral("kestivo_data_protection_key_v1");
    newProcess();
    EXPECT_EQ(kKeptKeys[1].open(sealed), std::nullopt);
    EXPECT_EQ(readFile(file), text);
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".corrupt")));
}

// A key file that other users may read, or that belongs to another user, is
// refused as the build values are: its key is not used and the file is left
// as it is, so that once it is owner-only again its key is back.
// A key file of ours that others may read or write is made owner-only and
// its key used (a refusal would seal this run's writes with a throwaway key
// and lose what they replaced); one of another user is refused and kept.
TEST_F(ProfileKeyTest, KeyFileOpenToOthersIsTightenedAndOneNotOursIsRefused)
{
    const struct {
        const char* name;
        mode_t mode;
        bool anotherOwner;
        const char* logged;
    } cases[] = {
        { "group may read", 0640, false, "key file was open to other users: made owner-only" },
        { "others may read", 0604, false, "key file was open to other users: made owner-only" },
        { "others may write", 0602, false, "key file was open to other users: made owner-only" },
        { "another user's", 0600, true, "key file belongs to another user" },
    };
    secure->unavailable = true;
    int n = 0;
    for (const KeptKey& kept : kKeptKeys) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kept.name) + ", " + c.name);
            // only root may give a file away
            if (c.anotherOwner && ::geteuid() != 0)
                continue;
            setAppHomeDir(path(QStringLiteral("home%1").arg(++n)));
            newProcess();
            const QByteArray sealed = kept.seal("kept");
            const QByteArray file = QFile::encodeName(kept.file());
            const QByteArray text = readFile(kept.file());
            ASSERT_EQ(::chmod(file.constData(), c.mode), 0);
            if (c.anotherOwner) {
                ASSERT_EQ(::chown(file.constData(), 65534, 65534), 0);
            }

            test::LogCapture log;
            newProcess();
            if (c.anotherOwner) {
                EXPECT_EQ(kept.open(sealed), std::nullopt) << "its key is not used";
            } else {
                EXPECT_EQ(kept.open(sealed), QByteArray("kept")) << "its key is used";
                EXPECT_EQ(QFileInfo(kept.file()).permissions()
                              & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                          QFileDevice::Permissions());
            }
            EXPECT_GE(log.count(QString::fromLatin1(c.logged)), 1);
            EXPECT_EQ(readFile(kept.file()), text);
            EXPECT_FALSE(QFileInfo::exists(kept.file() + QStringLiteral(".corrupt")));

            if (c.anotherOwner) {
                ASSERT_EQ(::chown(file.constData(), ::geteuid(), ::getegid()), 0);
            }
            ASSERT_EQ(::chmod(file.constData(), 0600), 0);
            newProcess();
            EXPECT_EQ(kept.open(sealed), QByteArray("kept")) << "owner-only again";
        }
    }
}

TEST_F(ProfileKeyTest, LegacyPreferenceKeyIsRemoved)
{
    store->setString(QStringLiteral("zuvi_profile_file_key_v2"), QStringLiteral("old"));
    await(ProfileKey::get());
    EXPECT_FALSE(store->containsKey(QStringLiteral("zuvi_profile_file_key_v2")));
}

TEST_F(ProfileKeyTest, TwoProcessesCreatingTheKeyAtOnceUseOneKey)
{
    // Two starts racing: both find no key and make one; the store answers
    // late, as over D-Bus, and making the file's text takes a while, as
    // protecting it does.
    const auto spec = [this] {
        StoredKeySpec s = base64KeySpec(QStringLiteral("race"));
        s.fileTextFor = [](QByteArray key) -> QCoro::Task<QByteArray> {
            co_await sleepFor(std::chrono::milliseconds(50));
            co_return key.toBase64();
        };
        return s;
    };
    secure->answerDelay = std::chrono::milliseconds(30);
    for (const bool withStore : { false, true }) {
        SCOPED_TRACE(withStore ? "the keyring is the key's home" : "the key file is the key's home");
        secure->unavailable = !withStore;
        secure->values.clear();
        QFile::remove(spec().filePath);
        auto first = loadOrCreateStoredKey(spec());
        auto second = loadOrCreateStoredKey(spec());
        const QByteArray a = await(std::move(first));
        const QByteArray b = await(std::move(second));
        EXPECT_EQ(a, b);
        const QByteArray kept = withStore
            ? QByteArray::fromBase64(secure->values.value(QStringLiteral("race_key")).toLatin1())
            : QByteArray::fromBase64(readFile(spec().filePath));
        EXPECT_EQ(kept, a) << "the key in use is the one kept";
    }
}

TEST_F(ProfileKeyTest, KeyFileTakesThePlaceOfALinkToNowhere)
{
    secure->unavailable = true;
    const QString file = DataProtection::keyFilePath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("gone/data_protection.key")), file));
    await(DataProtection::instance().load());
    const QByteArray sealed = DataProtection::instance().protect("x");
    DataProtection::instance().resetForTests();
    await(DataProtection::instance().load());
    EXPECT_EQ(DataProtection::instance().unprotect(sealed), QByteArray("x")) << "the key outlived the run";
}

// A secret store that does not answer (a keyring waiting on an unlock prompt
// nobody sees) holds a key load up only for its limit: the load fails and
// makes no key, so nothing of this run is protected under a key the next run
// cannot have, and a later load takes the stored key once the store answers.
TEST_F(ProfileKeyTest, ASilentStoreFailsTheLoadWithinItsLimit)
{
    StoredKeySpec s = base64KeySpec(QStringLiteral("silent"));
    s.storeLimit = std::chrono::milliseconds(200);

    for (const bool keyStored : { false, true }) {
        SCOPED_TRACE(keyStored ? "the store holds the key" : "the store is empty");
        secure->values.clear();
        QFile::remove(s.filePath);
        const QByteArray kept(16, 'k');
        if (keyStored)
            secure->values.insert(s.secureStoreName, QString::fromLatin1(kept.toBase64()));
        secure->hold = Completer<bool>::create();
        QString outcome;
        const auto load = [&]() -> QCoro::Task<> {
            try {
                co_await loadOrCreateStoredKey(s);
                outcome = QStringLiteral("key");
            } catch (const TimeoutException&) {
                outcome = QStringLiteral("timeout");
            } catch (...) {
                outcome = QStringLiteral("other");
            }
        };
        auto loading = load();
        ASSERT_TRUE(test::waitUntil([&] { return !outcome.isEmpty(); }, std::chrono::seconds(10)));
        EXPECT_EQ(outcome, QStringLiteral("timeout"));
        EXPECT_FALSE(QFileInfo::exists(s.filePath)) << "no key file made";
        EXPECT_EQ(secure->values.size(), keyStored ? 1 : 0) << "nothing written to the store";

        // The keyring answers again (the prompt was answered).
        std::exchange(secure->hold, nullptr)->complete(true);
        const QByteArray key = await(loadOrCreateStoredKey(s));
        if (keyStored) {
            EXPECT_EQ(key, kept);
        }
        EXPECT_EQ(QByteArray::fromBase64(secure->values.value(s.secureStoreName).toLatin1()), key);
    }
}
