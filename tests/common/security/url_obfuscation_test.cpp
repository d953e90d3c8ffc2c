/*
 * Checks the masking of addresses by XOR with a repeating key followed by base64, in the
 * single-address form keyed by XOR_KEY and the built-in list form keyed by OSS_URL_KEY. Both keys
 * live in the shared BuildValues instance, which the fixture fills before each test and which the
 * tests then alter to reach the failure paths. Masked input is either built by the function under
 * test or by the fixture's own helper, so reading can be checked separately from writing.
 */
#include "common/build_values.h"
#include "common/security/protected_url_codec.h"
#include "common/security/url_obfuscation.h"

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

// The expected "IAA=" in RoundTripsAnyText is worked out from the first two characters, so
// changing them means changing that literal too.
const QString kUrlKey = QStringLiteral("AbCdEfGhIjKlMnOpQrStUvWxYz012345");
const QString kListKey = QStringLiteral("list-key-18-chars!");

class UrlObfuscation : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Setting both keys again here undoes the removals made by the missing-key test.
        // BUILTIN_OSS_URLS is not reset, so a test that reads the list has to set it first.
        BuildValues::instance().set(QStringLiteral("XOR_KEY"), kUrlKey);
        BuildValues::instance().set(QStringLiteral("OSS_URL_KEY"), kListKey);
    }

    static QString scramble(const QString& text)
    {
        return QString::fromLatin1(xorWithKey(text.toUtf8(), kListKey.toUtf8()).toBase64());
    }
    static void setList(const QStringList& entries)
    {
        // The value is stored as the text of a JSON array, because BuildValues holds strings.
        Json list = Json::array();
        for (const auto& e : entries)
            list.push_back(e);
        BuildValues::instance().set(QStringLiteral("BUILTIN_OSS_URLS"), QString::fromStdString(list.dump()));
    }
};

} // namespace

TEST_F(UrlObfuscation, RoundTripsAnyText)
{
    const QString texts[] = {
        QStringLiteral("https://sub.example.com/api/v1/client/subscribe?token=0123456789abcdef0123456789abcdef"),
        QStringLiteral("https://订阅.例子/路径?名=值"),
        QStringLiteral("a"),
    };
    for (const auto& text : texts) {
        const QString hidden = obfuscateUrl(text);
        EXPECT_NE(hidden, text);
        EXPECT_FALSE(hidden.contains(QStringLiteral("sub.example")));
        EXPECT_EQ(deobfuscateUrl(hidden), text);
        EXPECT_EQ(deobfuscateUrl(Json(hidden.toStdString())), text);
    }
    // A short address uses the first key bytes only: "ab" ^ "Ab" = 0x20 0x00.
    EXPECT_EQ(obfuscateUrl(QStringLiteral("ab")), QStringLiteral("IAA="));
}

TEST_F(UrlObfuscation, TolerantReading)
{
    EXPECT_EQ(obfuscateUrl(QString()), QString());
    EXPECT_EQ(deobfuscateUrl(QString()), QString());
    EXPECT_FALSE(obfuscateUrlOrNull(std::nullopt));
    EXPECT_FALSE(deobfuscateUrlOrNull(Json()));
    // A stored value of the wrong type reads as an empty address and does not throw.
    EXPECT_EQ(deobfuscateUrl(Json(42)), QString());
    EXPECT_EQ(deobfuscateUrl(QStringLiteral("https://plain.example/sub")), QStringLiteral("https://plain.example/sub"));
    // Valid base64 whose unmasked bytes are not UTF-8 (0xFF ^ 'A' ^ 'A' ...).
    const QString notUtf8 = QString::fromLatin1(xorWithKey(QByteArray("\xff\xfe", 2), kUrlKey.toUtf8()).toBase64());
    // The masked bytes are 0xFF ^ 0x41 = 0xBE and 0xFE ^ 0x62 = 0x9C. Unmasking restores 0xFF
    // 0xFE, which no UTF-8 text contains, so the input comes back unchanged.
    EXPECT_EQ(deobfuscateUrl(notUtf8), notUtf8);
}

TEST_F(UrlObfuscation, MissingKeyRefusesInsteadOfStoringInTheClear)
{
    const QString address = QStringLiteral("https://sub.example.com/s?token=0123456789abcdef");
    // This has to be masked while the key is still set; the checks below need a masked address to
    // read without one.
    const QString hidden = obfuscateUrl(address);
    const QString plain = QStringLiteral("https://plain.example/sub");
    BuildValues::instance().remove(QStringLiteral("XOR_KEY"));
    EXPECT_THROW(obfuscateUrl(address), MissingBuildValue);
    EXPECT_THROW(deobfuscateUrl(hidden), MissingBuildValue) << "never garbage that would be saved back";
    EXPECT_THROW(ProtectedUrlCodec::read(Json(hidden)), MissingBuildValue);
    EXPECT_EQ(deobfuscateUrl(plain), plain) << "an address in the clear needs no key";
    // Empty input is answered without asking for the key.
    EXPECT_EQ(obfuscateUrl(QString()), QString());
    BuildValues::instance().set(QStringLiteral("XOR_KEY"), QString());
    EXPECT_THROW(obfuscateUrl(address), MissingBuildValue) << "an empty key is no key";

    BuildValues::instance().remove(QStringLiteral("OSS_URL_KEY"));
    // The helper takes its key from the constant, so it still works here and the exception comes
    // from the function under test.
    EXPECT_THROW(xorBase64Deobfuscate(scramble(plain)), MissingBuildValue);
}

TEST_F(UrlObfuscation, BuiltInAddressList)
{
    // Two of the eight entries survive: the placeholder, the empty text, the text without scheme
    // or host, the file address and the invalid base64 are skipped, and the repeated address is
    // kept once, at its first position.
    setList({ scramble(QStringLiteral("https://a.example/config.json")),
              QStringLiteral("REPLACE_WITH_OBFUSCATED_BUILTIN_OSS_URL"), QString(),
              scramble(QStringLiteral("no scheme or host")), scramble(QStringLiteral("file:///etc/passwd")),
              QStringLiteral("%%not base64%%"), scramble(QStringLiteral("https://b.example/c")),
              scramble(QStringLiteral("https://a.example/config.json")) });
    EXPECT_EQ(deobfuscateOssUrls(),
              (QStringList { QStringLiteral("https://a.example/config.json"), QStringLiteral("https://b.example/c") }));

    BuildValues::instance().set(QStringLiteral("BUILTIN_OSS_URLS"), QStringLiteral("not a list"));
    EXPECT_TRUE(deobfuscateOssUrls().isEmpty());

    EXPECT_EQ(xorBase64Deobfuscate(scramble(QStringLiteral("ключ"))), QStringLiteral("ключ"));
    // A direct call reports bad input by throwing, whereas the list reader above skips such an
    // entry and goes on.
    EXPECT_THROW(xorBase64Deobfuscate(QStringLiteral("***")), std::invalid_argument);
    // 0xC3 opens a two-byte UTF-8 sequence, so alone it is incomplete.
    const QString badUtf8 = QString::fromLatin1(xorWithKey(QByteArray("\xc3", 1), kListKey.toUtf8()).toBase64());
    EXPECT_THROW(xorBase64Deobfuscate(badUtf8), std::invalid_argument);
}
