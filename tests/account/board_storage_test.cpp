/*
 * Exercises account storage at two levels: the preference wrapper, which reports failures as typed
 * exceptions, and the service above it, which turns many of them into defaults. The fixture stacks
 * the service on the wrapper and the wrapper on a preference store, beside a fake secure store
 * that can be told to fail. Tests plant raw values underneath and read through the service, or
 * write through the service and inspect the raw values. The stored key names and prefixes are part
 * of what is checked, since data already on disk depends on them.
 */
#include "account/storage/board_storage_service.h"
#include "account/storage/shared_prefs_storage.h"
#include "common/record.h"
#include "common/security/url_obfuscation.h"
#include "support/async_test.h"
#include "support/secure_store_fixture.h"

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;

namespace {

struct CachedUser {
    QString email;
    qint64 balance = 0;
    KESTIVO_RECORD(CachedUser, KESTIVO_REQUIRED(email), KESTIVO_FIELD(balance))
};

class BoardStorageTest : public test::AccountFixture {
protected:
    void SetUp() override
    {
        test::AccountFixture::SetUp();
        storage = std::make_shared<SharedPrefsStorage>(store);
        service = std::make_unique<BoardStorageService>(storage);
    }
    // Reads the raw preference past the service, so a test sees what was really stored; empty when
    // the key is absent.
    std::optional<QString> pref(const char* key) const { return store->getString(QString::fromLatin1(key)); }

    std::shared_ptr<SharedPrefsStorage> storage;
    std::unique_ptr<BoardStorageService> service;
};

/// A legacy "obf:" value as older versions wrote it.
QString legacyObf(const QString& text)
{
    // The text is XORed with the test mask and then put in Base64. XOR undoes itself, so the
    // reader gets the text back with the same mask.
    return QStringLiteral("obf:")
        + QString::fromLatin1(xorWithKey(text.toUtf8(), QByteArray::fromHex(test::kObfMaskHex.toLatin1())).toBase64());
}

} // namespace

TEST_F(BoardStorageTest, StoreFailuresBecomeStorageExceptions)
{
    // The key holds text, so reading it as a number or a boolean has to fail by type.
    store->setString(QStringLiteral("k"), QStringLiteral("text"));
    const auto check = [](const auto& result, const char* message, const char* operation) {
        ASSERT_TRUE(result.isFailure()) << message;
        // A cast to a reference throws when the type is wrong, so another kind of exception fails
        // the test here.
        const auto& e = dynamic_cast<const BoardStorageException&>(result.exception());
        EXPECT_EQ(e.code(), QStringLiteral("STORAGE_ERROR"));
        EXPECT_EQ(e.message(), QString::fromUtf8(message));
        EXPECT_EQ(e.operation(), QString::fromLatin1(operation));
        EXPECT_EQ(e.key(), QStringLiteral("k"));
    };
    check(await(storage->getInt(QStringLiteral("k"))), "读取整数失败", "read");
    check(await(storage->getBool(QStringLiteral("k"))), "读取布尔值失败", "read");

    // The parent folder does not exist, so writes to this store cannot reach the disk.
    SharedPrefsStorage unwritable(KeyValueStore::open(path("missing-dir/prefs.json")));
    check(await(unwritable.setString(QStringLiteral("k"), QStringLiteral("v"))), "保存字符串失败", "write");
    check(await(unwritable.setInt(QStringLiteral("k"), 1)), "保存整数失败", "write");
    check(await(unwritable.setBool(QStringLiteral("k"), true)), "保存布尔值失败", "write");
    check(await(unwritable.remove(QStringLiteral("k"))), "删除键失败", "delete");
    // A null store must also come back as a failed read, not as a crash.
    SharedPrefsStorage closed(nullptr);
    check(await(closed.getString(QStringLiteral("k"))), "读取字符串失败", "read");
}

TEST_F(BoardStorageTest, ServiceNeverThrowsOverABrokenStore)
{
    BoardStorageService broken(std::make_shared<SharedPrefsStorage>(nullptr));
    // Both places are now out of order: the preferences are null and the secure store refuses
    // reads and writes.
    secure->failReads = secure->failWrites = true;
    EXPECT_EQ(await(broken.saveCredentials(QStringLiteral("a@b.c"), QStringLiteral("pw"), true)),
              Result<bool>::success(false));
    EXPECT_EQ(await(broken.getSavedCredentials()), Result<SavedCredentials>::success({}));
    EXPECT_EQ(await(broken.getOssMode()), 0);
    EXPECT_EQ(await(broken.getPendingOssSync()), std::nullopt);
    EXPECT_EQ(await(broken.getCachedDualToggle()), std::nullopt);
    EXPECT_EQ(await(broken.clearAuthData()), Result<bool>::success(false));
    // Unlike the getters above, a cached record reports the failure instead of an empty success.
    EXPECT_TRUE(await(broken.getCachedRecord<CachedUser>(CachedRecordSpec::domainUser)).isFailure());
    EXPECT_NO_THROW(await(broken.setOssMode(1)));
    EXPECT_NO_THROW(await(broken.setPendingOssSync(QStringLiteral("a"), 1)));
}

TEST_F(BoardStorageTest, RememberedPasswordGoesToSecureStoreOrProtectedFallback)
{
    EXPECT_EQ(await(service->saveCredentials(QStringLiteral("a@b.c"), QStringLiteral("pw1"), true)),
              Result<bool>::success(true));
    EXPECT_EQ(secure->values.value(QStringLiteral("xboard_saved_password_v2")), QStringLiteral("pw1"));
    EXPECT_EQ(await(service->getSavedPassword()), QStringLiteral("pw1"));

    // With the secure store refusing writes, the password must land in the preferences under its
    // protected prefix, without the plain text showing.
    secure->failWrites = true;
    await(service->saveCredentials(QStringLiteral("a@b.c"), QStringLiteral("pw2"), true));
    const auto fallback = pref("xboard_pwd_obf_v1");
    ASSERT_TRUE(fallback);
    EXPECT_TRUE(fallback->startsWith(QStringLiteral("kdp1:")));
    EXPECT_FALSE(fallback->contains(QStringLiteral("pw2")));
    // Emptied so that an earlier password cannot answer; the next read has to come from the
    // fallback.
    secure->values.clear();
    EXPECT_EQ(await(service->getSavedPassword()), QStringLiteral("pw2"));

    secure->failWrites = false;
    // Saving without remembering removes both copies of the password but keeps the email.
    await(service->saveCredentials(QStringLiteral("a@b.c"), QString(), false));
    EXPECT_FALSE(pref("xboard_pwd_obf_v1"));
    EXPECT_FALSE(secure->values.contains(QStringLiteral("xboard_saved_password_v2")));
    EXPECT_EQ(await(service->getSavedCredentials()).data(), (SavedCredentials { QStringLiteral("a@b.c"), {}, false }));

    // The same key may still hold a value in the older form. Text outside ASCII also checks that
    // the UTF-8 bytes survive the mask.
    store->setString(QStringLiteral("xboard_pwd_obf_v1"), legacyObf(QStringLiteral("旧密码")));
    EXPECT_EQ(await(service->getSavedPassword()), QStringLiteral("旧密码"));
}

TEST_F(BoardStorageTest, CachedRecordsAreProtectedAndOlderPlainJsonIsRead)
{
    const auto spec = CachedRecordSpec::domainUser;
    const CachedUser user { QStringLiteral("u@example.com"), 1250 };
    EXPECT_EQ(await(service->saveCachedRecord(spec, user)), Result<bool>::success(true));
    EXPECT_FALSE(pref("xboard_domain_user")->contains(QStringLiteral("u@example.com")));
    EXPECT_EQ(await(service->getCachedRecord<CachedUser>(spec)).data(), user);

    // Plain JSON without a balance is accepted, since that field is optional.
    store->setString(spec.key, QStringLiteral(R"({"email":"plain@example.com"})"));
    EXPECT_EQ(await(service->getCachedRecord<CachedUser>(spec)).data()->email, QStringLiteral("plain@example.com"));
    store->setString(spec.key, legacyObf(QStringLiteral(R"({"email":"obf@example.com"})")));
    EXPECT_EQ(await(service->getCachedRecord<CachedUser>(spec)).data()->email, QStringLiteral("obf@example.com"));

    // Three ways to be unreadable: broken syntax, valid JSON that is not an object, and an object
    // without the required email.
    for (const QString& bad : { QStringLiteral("{bad json"), QStringLiteral("[1]"), QStringLiteral("{}") }) {
        store->setString(spec.key, bad);
        const auto r = await(service->getCachedRecord<CachedUser>(spec));
        ASSERT_TRUE(r.isFailure()) << bad.toStdString();
        EXPECT_EQ(r.exception().code(), QStringLiteral("PARSE_ERROR"));
        EXPECT_EQ(r.exception().message(), QStringLiteral("解析领域用户信息失败"));
        EXPECT_EQ(pref("xboard_domain_user"), bad) << "the stored value stays";
    }
    store->remove(spec.key);
    // A missing key is a success with no value, which callers can tell apart from a damaged one.
    EXPECT_EQ(await(service->getCachedRecord<CachedUser>(spec)), Result<std::optional<CachedUser>>::success({}));
}

TEST_F(BoardStorageTest, ModesAndCaches)
{
    // The version may be written as 1.0 but must come to 0 or 1. An empty or non-text email, a
    // missing version, the value 2 and broken JSON all read as nothing pending.
    const struct {
        const char* stored;
        std::optional<PendingOssSync> expected;
    } pending[] = {
        { R"({"e":"a@b.c","v":1.0})", PendingOssSync { QStringLiteral("a@b.c"), 1 } },
        { R"({"e":"a@b.c","v":0})", PendingOssSync { QStringLiteral("a@b.c"), 0 } },
        { R"({"e":"","v":1})", std::nullopt },
        { R"({"e":"a@b.c","v":2})", std::nullopt },
        { R"({"e":"a@b.c"})", std::nullopt },
        { R"({"e":1,"v":1})", std::nullopt },
        { R"(not json)", std::nullopt },
    };
    for (const auto& c : pending) {
        store->setString(QStringLiteral("xboard_pending_oss_sync"), QString::fromUtf8(c.stored));
        EXPECT_EQ(await(service->getPendingOssSync()), c.expected) << c.stored;
    }
    await(service->setPendingOssSync(QStringLiteral("x@y.z"), 1));
    EXPECT_EQ(await(service->getPendingOssSync()), (PendingOssSync { QStringLiteral("x@y.z"), 1 }));

    await(service->setOssMode(1));
    // Mode 2 is not accepted, and the attempt leaves the earlier 1 in place.
    await(service->setOssMode(2));
    EXPECT_EQ(await(service->getOssMode()), 1);

    // The text "true" is not a boolean and reads as no cached value. A stored false must then come
    // back as false, distinct from absent.
    store->setString(QStringLiteral("xboard_dual_toggle_cache"), QStringLiteral("true"));
    EXPECT_EQ(await(service->getCachedDualToggle()), std::nullopt);
    await(service->setCachedDualToggle(false));
    EXPECT_EQ(await(service->getCachedDualToggle()), false);
}

TEST_F(BoardStorageTest, ClearAuthDataKeepsCredentialsAndModes)
{
    await(service->saveCredentials(QStringLiteral("a@b.c"), QStringLiteral("pw"), true));
    await(service->saveUserEmail(QStringLiteral("a@b.c")));
    // The record type does not matter here; it merely puts something under the subscription key
    // for the clearing to remove.
    await(service->saveCachedRecord(CachedRecordSpec::domainSubscription, CachedUser { QStringLiteral("s") }));
    await(service->setOssMode(1));
    EXPECT_EQ(await(service->clearAuthData()), Result<bool>::success(true));
    EXPECT_EQ(await(service->getUserEmail()).data(), std::nullopt);
    EXPECT_FALSE(pref("xboard_domain_subscription"));
    EXPECT_EQ(pref("xboard_saved_email"), QStringLiteral("a@b.c"));
    EXPECT_EQ(await(service->getOssMode()), 1);
}

TEST_F(BoardStorageTest, ProvidersNeedTheStorageInjectedAndDropTheLegacyPassword)
{
    // The providers are static, so an earlier test's storage must go before the missing one can be
    // noticed.
    AccountStorageProviders::resetForTests();
    EXPECT_THROW(AccountStorageProviders::storage(), std::logic_error);
    store->setString(QStringLiteral("xboard_saved_password"), QStringLiteral("plain"));
    AccountStorageProviders::overrideStorage(storage);
    // Asking for the service starts removing the old plain password in the background, which is
    // why the next line polls.
    AccountStorageProviders::storageService();
    EXPECT_TRUE(test::waitUntil([&] { return !store->containsKey(QStringLiteral("xboard_saved_password")); }));
    // Writes reach the file in order: once a later one is there, so is the
    // removal, and the service's clean-up has ended before it goes away.
    EXPECT_TRUE(await(store->writeBool(QStringLiteral("later"), true)));
    // Looks at the file itself, as a removal in memory alone would leave the password on disk.
    EXPECT_FALSE(QString::fromUtf8(readFile(store->path())).contains(QStringLiteral("xboard_saved_password")));
    AccountStorageProviders::resetForTests();
}
