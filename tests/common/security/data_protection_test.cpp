#include "account/models/sealed_text_codec.h"
#include "common/security/protected_url_codec.h"
#include "common/security/url_obfuscation.h"
#include "models/config.h"
#include "models/profile.h"
#include "state/preferences.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/secure_store_fixture.h"

#include <QFile>
#include <QFileInfo>

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;

namespace {

// The tests search stored text for the token at the end, so it must stay recognizable.
const QString kAddress = QStringLiteral("https://panel.example/api/v1/client/subscribe?token=0123456789abcdef");

// The instance is shared by the whole process, and the inherited fixture supplies the secure store
// and the preferences store around it.
class DataProtectionTest : public test::AccountFixture {
protected:
    DataProtection& protection = DataProtection::instance();
};

} // namespace

TEST_F(DataProtectionTest, RoundTripsAndRefusesForeignOrDamagedValues)
{
    const QByteArray secret = QByteArrayLiteral("密码 secret");
    const QByteArray sealed = await(protection.protectAsync(secret));
    EXPECT_TRUE(DataProtection::isProtected(sealed));
    EXPECT_FALSE(sealed.contains("secret"));
    EXPECT_EQ(await(protection.unprotectAsync(sealed)), secret);
    // This value has the marker but no valid content, so it gets past the marker check and must
    // still be refused with nullopt, not an exception.
    EXPECT_EQ(await(protection.unprotectAsync(QByteArrayLiteral("KDP\x01 short"))), std::nullopt);
    EXPECT_EQ(await(protection.unprotectAsync(secret)), std::nullopt) << "no marker";

    const QString text = await(protection.protectText(QStringLiteral("pässword")));
    EXPECT_TRUE(text.startsWith(QStringLiteral("kdp1:")));
    EXPECT_EQ(await(protection.unprotectText(text)), QStringLiteral("pässword"));
    // The text form has the same rule: the right prefix with a body that cannot be decoded gives
    // nullopt.
    EXPECT_EQ(await(protection.unprotectText(QStringLiteral("kdp1:***"))), std::nullopt);

    // another user's key (a fresh secure store and key file) cannot open it
    ASSERT_TRUE(QFile::remove(DataProtection::keyFilePath()));
    // The key file and the secure store must both be emptied, or the old key would be found again
    // and the value would open. SetUp is called again because the framework will run TearDown once
    // more at the end.
    test::AccountFixture::TearDown();
    secure->values.clear();
    test::AccountFixture::SetUp();
    EXPECT_EQ(await(protection.unprotectAsync(sealed)), std::nullopt);
}

TEST_F(DataProtectionTest, KeyFileFallbackIsOwnerOnly)
{
    // With writes to the secure store failing, the key can only be kept in the file.
    secure->failWrites = true;
    const QByteArray sealed = await(protection.protectAsync(QByteArrayLiteral("x")));
    const QString file = DataProtection::keyFilePath();
    ASSERT_TRUE(QFileInfo::exists(file));
    // Qt reports the rights of the current user beside those of the owner, so both pairs are
    // expected.
    EXPECT_EQ(QFileInfo(file).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    // In Qt's permission flags 0x0077 covers the group and other bits, so the directory must give
    // them nothing.
    EXPECT_EQ(QFileInfo(QFileInfo(file).absolutePath()).permissions() & 0x0077, 0);

    secure->failWrites = false;
    // Dropping the key from memory forces the next call to find it again, now with a secure store
    // that accepts writes.
    protection.resetForTests();
    EXPECT_EQ(await(protection.unprotectAsync(sealed)), QByteArrayLiteral("x"));
    EXPECT_TRUE(QFileInfo::exists(file)) << "copied into the secure store, the file is the copy of record";
}

TEST_F(DataProtectionTest, SubscriptionAddressIsStoredProtectedAndOlderFormsRead)
{
    BuildValues::instance().set(QStringLiteral("XOR_KEY"), QStringLiteral("AbCdEfGhIjKlMnOpQrStUvWxYz012345"));
    await(protection.load());
    const Json written = ProtectedUrlCodec::write(kAddress);
    const QString stored = QString::fromStdString(written.get<std::string>());
    EXPECT_TRUE(stored.startsWith(QStringLiteral("kdp1:")));
    EXPECT_FALSE(stored.contains(QStringLiteral("0123456789abcdef")));
    EXPECT_EQ(ProtectedUrlCodec::read(written), kAddress);
    EXPECT_EQ(ProtectedUrlCodec::read(Json(obfuscateUrl(kAddress))), kAddress);
    EXPECT_EQ(ProtectedUrlCodec::read(Json(kAddress)), kAddress);
    // An empty address is stored as empty text, with no marker and nothing sealed.
    EXPECT_EQ(ProtectedUrlCodec::write(QString()), Json(""));

    // before the key is loaded a new address is written obfuscated
    protection.resetForTests();
    EXPECT_EQ(deobfuscateUrl(ProtectedUrlCodec::write(kAddress)), kAddress);
}

// A stored protected value that does not open, because the key is not loaded
// or is another one, is a failed read: no address (no password), never the
// "kdp1:" text taken for one.
TEST_F(DataProtectionTest, AProtectedValueThatDoesNotOpenReadsAsNone)
{
    BuildValues::instance().set(QStringLiteral("XOR_KEY"), QStringLiteral("AbCdEfGhIjKlMnOpQrStUvWxYz012345"));
    await(protection.load());
    // These values are all made while the first key is loaded; the loop then tries to read them
    // without it.
    const Json address = ProtectedUrlCodec::write(kAddress);
    const Json password = ProtectedSecretCodec::write(QStringLiteral("Passw0rd"));
    const Json sealed = SealedTextCodec::write(kAddress);
    const Json profile = Profile::normal(kAddress).toJson();
    ASSERT_TRUE(DataProtection::isProtectedText(QString::fromStdString(profile.at("url").get<std::string>())));

    // The first pass leaves the key unloaded. The second removes both copies of the old key before
    // loading, so a different one is in use.
    for (const bool anotherKey : { false, true }) {
        SCOPED_TRACE(anotherKey ? "another key" : "key not loaded");
        protection.resetForTests();
        if (anotherKey) {
            ASSERT_TRUE(QFile::remove(DataProtection::keyFilePath()));
            secure->values.clear();
            await(protection.load());
        }
        test::LogCapture log;
        EXPECT_EQ(ProtectedUrlCodec::read(address), QString());
        EXPECT_EQ(ProtectedSecretCodec::read(password), QString());
        EXPECT_EQ(Profile::fromJson(profile).url, QString());
        EXPECT_EQ(SealedTextCodec::read(sealed), QString()) << "the account's cached address";
        // A failed read may be logged, but the stored text itself must not appear in the log.
        for (const Json& stored : { address, password }) {
            EXPECT_EQ(log.count(QString::fromStdString(stored.get<std::string>())), 0) << "never logged";
        }
    }
}

// The backup password never reaches the preferences file in the clear: while
// the key is not loaded it is left out, once it is loaded it is written
// protected and reads back in the next run.
TEST_F(DataProtectionTest, BackupPasswordNeverReachesTheFileInTheClear)
{
    const QString password = QStringLiteral("dav-Passw0rd-secret");
    Config config;
    config.dav
        = DAV { QStringLiteral("https://dav.example"), QStringLiteral("me"), password, QStringLiteral("backup.zip") };
    Preferences prefs(store);
    prefs.setPlatformIsDark([] { return false; });

    // The first save is meant to run without a key; if one were already loaded, it would only
    // repeat the second save.
    ASSERT_FALSE(protection.isReady());
    // Saving has to succeed without the key too: the password is left out and the rest of the
    // configuration is not held back.
    ASSERT_TRUE(await(prefs.saveConfig(config)));
    EXPECT_FALSE(readFile(store->path()).contains(password.toUtf8())) << "key not loaded";

    await(protection.load());
    ASSERT_TRUE(await(prefs.saveConfig(config)));
    EXPECT_FALSE(readFile(store->path()).contains(password.toUtf8())) << "key loaded";

    // These three steps act out a new run: the key is fetched again and the store is read again
    // from its file, so the password cannot come from memory.
    protection.resetForTests();
    await(protection.load());
    store->reload();
    const auto read = await(prefs.getConfig());
    ASSERT_TRUE(read && read->dav);
    EXPECT_EQ(read->dav->password, password);
}

TEST_F(DataProtectionTest, BackupPasswordIsStoredProtectedAndTheClearFormStillReads)
{
    BuildValues::instance().set(QStringLiteral("XOR_KEY"), QStringLiteral("AbCdEfGhIjKlMnOpQrStUvWxYz012345"));
    await(protection.load());
    // "Passw0rd" is also valid base64: the old clear form must not be decoded.
    const DAV dav { QStringLiteral("https://dav.example"), QStringLiteral("me"), QStringLiteral("Passw0rd"),
                    QStringLiteral("backup.zip") };
    // The whole JSON text is searched, so the password would be noticed under any key, not just
    // its own.
    const auto text = QString::fromStdString(dav.toJson().dump());
    EXPECT_FALSE(text.contains(QStringLiteral("Passw0rd")));
    EXPECT_TRUE(text.contains(QStringLiteral("\"password\":\"kdp1:")));
    EXPECT_EQ(DAV::fromJson(dav.toJson()), dav);
    // A value without the "kdp1:" prefix is taken as it stands. "Passw0rd" has eight characters
    // from the base64 alphabet, so trying to decode it would succeed and give wrong bytes.
    EXPECT_EQ(DAV::fromJson(Json::parse(R"({"uri": "u", "user": "me", "password": "Passw0rd"})")).password,
              QStringLiteral("Passw0rd"));
}
