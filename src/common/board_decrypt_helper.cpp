/*
 * Peels an encrypted subscription down to its text and judges whether that text looks like a
 * configuration. The two smart calls lead into decryptXBoard, which reports a bad layer inside its
 * returned text, and smartDecrypt turns that text into a DecryptResult. The key comes from the
 * caller or from activeKey(), where a process-wide override goes before the build value.
 */
#include "common/board_decrypt_helper.h"

#include "common/build_values.h"
#include "common/security/url_obfuscation.h"
#include "common/strict_codec.h"

#include <QDebug>

#include <stdexcept>

namespace kestivo {

namespace {

// Once set, the override stays engaged: an empty key set here also hides the build value, and
// smartDecryptWithXorKey then refuses to try.
std::optional<QString>& activeKeyOverride()
{
    static std::optional<QString> key;
    return key;
}

} // namespace

QString DecryptResult::toString() const
{
    // The three texts go in by one arg() call, so a "%1" inside message is not taken for a
    // placeholder. The content is left out.
    return QStringLiteral("DecryptResult(success: %1, keyUsed: %2, message: %3)")
        .arg(success ? QStringLiteral("true") : QStringLiteral("false"),
             keyUsed ? QStringLiteral("<set>") : QStringLiteral("null"), message);
}

QString BoardDecryptHelper::activeKey()
{
    if (activeKeyOverride())
        return *activeKeyOverride();
    return BuildValues::instance().value(QStringLiteral("XOR_KEY"));
}

void BoardDecryptHelper::setActiveKey(const QString& key)
{
    activeKeyOverride() = key;
}

QByteArray BoardDecryptHelper::xorDecrypt(const QByteArray& bytes, const QByteArray& key)
{
    return xorWithKey(bytes, key);
}

QString BoardDecryptHelper::decryptXBoard(const QString& data, const QString& key)
{
    const auto outer = strictBase64Decode(data.trimmed());
    if (!outer)
        return QStringLiteral("解密失败: FormatException: invalid base64");
    const auto middle = strictUtf8Decode(xorDecrypt(*outer, key.toUtf8()));
    if (!middle)
        return QStringLiteral("解密失败: FormatException: invalid UTF-8");
    const auto innerBytes = strictBase64Decode(*middle);
    if (!innerBytes)
        return QStringLiteral("解密失败: FormatException: invalid base64");
    const auto inner = strictUtf8Decode(*innerBytes);
    if (!inner)
        return QStringLiteral("解密失败: FormatException: invalid UTF-8");
    // A body that was itself base64 (a node list) comes out in the clear.
    if (const auto again = strictBase64Decode(*inner)) {
        // Both steps must succeed for the extra layer to count; otherwise the text from the layer
        // before is returned as it is.
        if (auto clear = strictUtf8Decode(*again))
            return *clear;
    }
    return *inner;
}

bool BoardDecryptHelper::isValidClashConfig(const QString& text)
{
    bool hasProxies = false;
    bool hasRules = false;
    const auto lines = text.split(u'\n');
    for (const auto& line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("proxies:")) || trimmed.startsWith(QLatin1String("- name:")))
            hasProxies = true;
        if (trimmed.startsWith(QLatin1String("rules:")) || trimmed.startsWith(QLatin1String("- DOMAIN")))
            hasRules = true;
    }
    // Indentation is ignored for the line starts above, but "port:" counts anywhere in the text,
    // so "mixed-port: 7890" alone is enough.
    return hasProxies || hasRules || text.contains(QLatin1String("port:"));
}

DecryptResult BoardDecryptHelper::smartDecrypt(const QString& data, const QString& key)
{
    if (key.isEmpty())
        return DecryptResult { false, QString(), std::nullopt, QStringLiteral("解密密钥为空") };
    try {
        const QString result = decryptXBoard(data, key);
        // decryptXBoard signals failure by this prefix, so its messages and this test must change
        // together. Text that decodes but does not look like a configuration ends in the same
        // failure as a wrong key.
        if (!result.startsWith(QLatin1String("解密失败")) && isValidClashConfig(result))
            return DecryptResult { true, result, key, QStringLiteral("解密成功") };
    } catch (const std::exception& e) {
        qDebug().noquote() << "xboard_decrypt_helper: XOR decrypt threw:" << e.what();
    }
    return DecryptResult { false, QString(), std::nullopt,
                           QStringLiteral(
                               "密钥不匹配或密文损坏（请核对客户端 XOR_KEY 与 Zuvi.php $encryptKey 是否一致）") };
}

DecryptResult BoardDecryptHelper::smartDecryptWithXorKey(const QString& data)
{
    const QString key = activeKey();
    if (key.isEmpty()) {
        return DecryptResult { false, QString(), std::nullopt,
                               QStringLiteral("订阅解密 KEY 为空：打包版本请检查构建值 XOR_KEY 是否已注入；"
                                              "使用内置订阅密钥的版本请检查该密钥是否已配置") };
    }
    return smartDecrypt(data, key);
}

} // namespace kestivo
