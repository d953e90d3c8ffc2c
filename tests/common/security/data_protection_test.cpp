#include "common/security/protected_url_codec.h"
#include "common/security/url_obfuscation.h"
#include "models/config.h"
#include "support/async_test.h"
#include "support/secure_store_fixture.h"

#include <QFile>
#include <QFileInfo>

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;

namespace {

const QString kAddress = QStringLiteral("https://panel.example/api/v1/client/subscribe?token=0123456789abcdef");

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
    EXPECT_EQ(await(protection.unprotectAsync(QByteArrayLiteral("KDP\x01 short"))), std::nullopt);
    EXPECT_EQ(await(protection.unprotectAsync(secret)), std::nullopt) << "no marker";

    const QString text = await(protection.protectText(QStringLiteral("pässword")));
    EXPECT_TRUE(text.startsWith(QStringLiteral("kdp1:")));
    EXPECT_EQ(await(protection.unprotectText(text)), QStringLiteral("pässword"));
    EXPECT_EQ(await(protection.unprotectText(QStringLiteral("kdp1:***"))), std::nullopt);

    // another user's key (a fresh secure store and key file) cannot open it
    ASSERT_TRUE(QFile::remove(DataProtection::keyFilePath()));
    test::AccountFixture::TearDown();
    secure->values.clear();
    test::AccountFixture::SetUp();
    EXPECT_EQ(await(protection.unprotectAsync(sealed)), std::nullopt);
}

TEST_F(DataProtectionTest, KeyFileFallbackIsOwnerOnly)
{
    secure->failWrites = true;
    const QByteArray sealed = await(protection.protectAsync(QByteArrayLiteral("x")));
    const QString file = DataProtection::keyFilePath();
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(QFileInfo(file).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_EQ(QFileInfo(QFileInfo(file).absolutePath()).permissions() & 0x0077, 0);

    secure->failWrites = false;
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
    EXPECT_EQ(ProtectedUrlCodec::write(QString()), Json(""));

    // before the key is loaded nothing is lost: the stored text passes through unchanged
    protection.resetForTests();
    EXPECT_EQ(ProtectedUrlCodec::write(ProtectedUrlCodec::read(written)), written);
    EXPECT_EQ(deobfuscateUrl(ProtectedUrlCodec::write(kAddress)), kAddress);
}

TEST_F(DataProtectionTest, BackupPasswordIsStoredProtectedAndTheClearFormStillReads)
{
    BuildValues::instance().set(QStringLiteral("XOR_KEY"), QStringLiteral("AbCdEfGhIjKlMnOpQrStUvWxYz012345"));
    await(protection.load());
    // "Passw0rd" is also valid base64: the old clear form must not be decoded.
    const DAV dav { QStringLiteral("https://dav.example"), QStringLiteral("me"), QStringLiteral("Passw0rd"),
                    QStringLiteral("backup.zip") };
    const auto text = QString::fromStdString(dav.toJson().dump());
    EXPECT_FALSE(text.contains(QStringLiteral("Passw0rd")));
    EXPECT_TRUE(text.contains(QStringLiteral("\"password\":\"kdp1:")));
    EXPECT_EQ(DAV::fromJson(dav.toJson()), dav);
    EXPECT_EQ(DAV::fromJson(Json::parse(R"({"uri": "u", "user": "me", "password": "Passw0rd"})")).password,
              QStringLiteral("Passw0rd"));

    // Before the key is loaded a stored value passes through unchanged.
    const Json stored = dav.toJson();
    protection.resetForTests();
    EXPECT_EQ(DAV::fromJson(stored).toJson(), stored);
}
