/*
 * Checks how enciphered text becomes readable again, for remote config documents through
 * RemoteDataCipher and for subscriptions through BoardDecryptHelper. The inputs are built on the
 * spot by encipher, so each case states exactly which key and which layers it carries. Both
 * classes take a default key from process-wide state, which the fixture sets before each test.
 * Some tests clear or replace that state and leave it so, relying on the next SetUp to put it
 * right.
 */
#include "account/config/remote_data_cipher.h"
#include "board_log_capture.h"
#include "common/board_decrypt_helper.h"
#include "common/build_values.h"
#include "common/security/url_obfuscation.h"

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::account;

namespace {

const QString kKey = QStringLiteral("Test-Key_0123456789abcdefghijklm");
const QString kOtherKey = QStringLiteral("MODE1KEY0123456789ABCDEFGHIJK");

// XOR with the same key undoes itself, so this one helper produces what the decrypting side has to
// take apart: base64 is removed first, then the key is applied again.
QString encipher(const QByteArray& plain, const QString& key)
{
    return QString::fromLatin1(xorWithKey(plain, key.toUtf8()).toBase64());
}

class Cipher : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The default key lives in two places: RemoteDataCipher falls back to the build value,
        // while smartDecryptWithXorKey uses the active key. Setting only one would leave half of
        // the tests with whatever an earlier test left behind.
        BuildValues::instance().set(QStringLiteral("XOR_KEY"), kKey);
        BoardDecryptHelper::setActiveKey(kKey);
    }
};

} // namespace

TEST_F(Cipher, RemoteDocumentReadings)
{
    const QByteArray document = R"({"domains":["https://p.example"]})";
    struct Case {
        const char* name;
        QString raw;
        // Both nullopt and a null QString mean the default key, and the table has a case for each.
        std::optional<QString> key;
        // When nothing can be deciphered, the expected text is the raw input unchanged. The
        // document with "}x" appended shows that a right key and a leading brace are not enough:
        // the whole text has to be valid JSON. The case with a newline at position 8 shows that
        // base64 is decoded strictly.
        QString expected;
    } cases[] = {
        { "plain with blanks", QStringLiteral("  \n") + QString::fromUtf8(document) + QStringLiteral(" \n"),
          std::nullopt, QString::fromUtf8(document) },
        { "plain JSON array", QStringLiteral("[1,2]"), std::nullopt, QStringLiteral("[1,2]") },
        { "enciphered, default key", encipher(document, kKey), std::nullopt, QString::fromUtf8(document) },
        { "enciphered, empty key means default", encipher(document, kKey), QString(), QString::fromUtf8(document) },
        { "enciphered, own key", encipher(document, kOtherKey), kOtherKey, QString::fromUtf8(document) },
        { "other key's document without a key", encipher(document, kOtherKey), std::nullopt,
          encipher(document, kOtherKey) },
        { "trailing garbage after the JSON", encipher(document + "}x", kKey), std::nullopt,
          encipher(document + "}x", kKey) },
        { "lost opening brace", QStringLiteral("\"domains\":[\"a\"]}"), std::nullopt,
          QStringLiteral("\"domains\":[\"a\"]}") },
        { "base64 with a line break", encipher(document, kKey).insert(8, u'\n'), std::nullopt,
          encipher(document, kKey).insert(8, u'\n') },
        { "not base64", QStringLiteral("%%%"), std::nullopt, QStringLiteral("%%%") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RemoteDataCipher::smartDecrypt(c.raw, c.key), c.expected);
    }
}

TEST_F(Cipher, WithoutABuildKeyNothingIsDeciphered)
{
    const QByteArray document = R"({"a":1})";
    BuildValues::instance().set(QStringLiteral("XOR_KEY"), QString());
    // An empty key would leave the bytes alone: base64 of plain JSON must not pass.
    const QString unkeyed = QString::fromLatin1(document.toBase64());
    // This input decodes to valid JSON without any key, so the JSON check alone would accept it;
    // it comes back untouched only because a missing key stops the attempt.
    EXPECT_EQ(RemoteDataCipher::smartDecrypt(unkeyed, std::nullopt), unkeyed);
}

TEST_F(Cipher, SubscriptionLayers)
{
    const QByteArray config = "port: 7890\nproxies:\n  - name: a\nrules:\n  - MATCH,DIRECT\n";
    // The body is base64 encoded, XORed, then base64 encoded again. The "base64 body" case passes
    // config.toBase64() and so adds one more layer inside, which has to be peeled off as well.
    const auto layered = [](const QByteArray& body, const QString& key) { return encipher(body.toBase64(), key); };
    struct Case {
        const char* name;
        QString data;
        QString key;
        bool success;
        // A failure leaves the content empty, even for share links, where the key is right but the
        // deciphered body is not a config document.
        QString content;
    } cases[] = {
        { "document", layered(config, kKey), kKey, true, QString::fromUtf8(config) },
        { "base64 body", layered(config.toBase64(), kKey), kKey, true, QString::fromUtf8(config) },
        { "port only in a comment", layered("# port: 1\nfoo: bar\n", kKey), kKey, true,
          QStringLiteral("# port: 1\nfoo: bar\n") },
        { "share links", layered("vmess://abc\nss://def\n", kKey), kKey, false, QString() },
        { "wrong key", layered(config, kOtherKey), kKey, false, QString() },
        { "garbage", QStringLiteral("not base64 at all"), kKey, false, QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DecryptResult result = BoardDecryptHelper::smartDecrypt(c.data, c.key);
        EXPECT_EQ(result.success, c.success);
        EXPECT_EQ(result.content, c.content);
        // keyUsed is filled exactly when the call succeeds, so it can't point to a key that did
        // not fit.
        EXPECT_EQ(result.keyUsed.has_value(), c.success);
        if (!c.success) {
            // Share links, a wrong key and garbage all end in the same message; the result doesn't
            // tell them apart.
            EXPECT_EQ(result.message,
                      QStringLiteral("密钥不匹配或密文损坏（请核对客户端 XOR_KEY 与 Zuvi.php $encryptKey 是否一致）"));
        }
    }
    // decryptXBoard reports a failure inside its returned text, so a caller has to look for this
    // prefix.
    EXPECT_TRUE(BoardDecryptHelper::decryptXBoard(QStringLiteral("@@"), kKey).startsWith(QStringLiteral("解密失败: ")));

    // No key is passed here: the one given to setActiveKey in SetUp is used.
    const DecryptResult ok = BoardDecryptHelper::smartDecryptWithXorKey(layered(config, kKey));
    EXPECT_TRUE(ok.success);
    EXPECT_FALSE(ok.toString().contains(kKey));
    EXPECT_TRUE(ok.toString().contains(QStringLiteral("keyUsed: <set>")));

    // An empty key gets a message of its own instead of the mismatch text.
    EXPECT_EQ(BoardDecryptHelper::smartDecrypt(layered(config, kKey), QString()).message,
              QStringLiteral("解密密钥为空"));
    // This comes last because the calls above that rely on the active key would fail once it is
    // cleared.
    BoardDecryptHelper::setActiveKey(QString());
    EXPECT_TRUE(BoardDecryptHelper::smartDecryptWithXorKey(layered(config, kKey))
                    .message.startsWith(QStringLiteral("订阅解密 KEY 为空：")));
}

TEST_F(Cipher, KeysReachTheLogOnlyAsTheirLength)
{
    // The capture has to exist before the first call, since the checks below look at what all
    // three calls logged.
    test::BoardLogCapture log;
    const QByteArray document = R"({"a":1})";
    RemoteDataCipher::smartDecrypt(encipher(document, kKey), std::nullopt);
    // The three calls take different paths: the first succeeds with the build key, this one fails
    // with it, and the last fails while the build value is the placeholder. Each leaves its own
    // log line, and kKey shows up there as 32 characters.
    RemoteDataCipher::smartDecrypt(encipher(document, kOtherKey), std::nullopt);
    BuildValues::instance().set(QStringLiteral("XOR_KEY"), QString::fromLatin1(RemoteDataCipher::kPlaceholderKey));
    RemoteDataCipher::smartDecrypt(encipher(document, kKey), std::nullopt);
    EXPECT_TRUE(log.anyContains(QStringLiteral("XOR+Base64 解密成功 (key=%1字符)").arg(kKey.size())));
    EXPECT_TRUE(log.anyContains(QStringLiteral("已注入%1字符（与OSS配置加密密钥不匹配）").arg(kKey.size())));
    EXPECT_TRUE(log.anyContains(QStringLiteral("默认占位符（CI未注入XOR_KEY，请检查打包配置）")));
    for (const QString& key : { kKey, kOtherKey, QString::fromLatin1(RemoteDataCipher::kPlaceholderKey) })
        EXPECT_FALSE(log.anyContains(key));
}
