/*
 * Recovers JSON text from a document that may be plain or enciphered. smartDecrypt tries the plain
 * reading first, then undoes the layer in order: base64, XOR, strict UTF-8, with parsesAsJson as
 * the final proof. Failed deciphering steps throw inside the function and are caught there, so
 * callers see only a returned text.
 */
#include "account/config/remote_data_cipher.h"

#include "common/build_values.h"
#include "common/json.h"
#include "common/log/file_logger.h"
#include "common/security/url_obfuscation.h"
#include "common/strict_codec.h"

#include <stdexcept>

namespace kestivo::account {

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("RemoteConfigManager"));
    return instance;
}

// The parsed value is thrown away, so a caller parses the returned text again; error is written
// only on failure and may be null.
bool parsesAsJson(const QString& text, QString* error)
{
    try {
        [[maybe_unused]] const Json parsed = strictJsonParse(text.toStdString());
        return true;
    } catch (const Json::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
}

} // namespace

QString RemoteDataCipher::defaultKey()
{
    return BuildValues::instance().value(QStringLiteral("XOR_KEY"));
}

QString RemoteDataCipher::smartDecrypt(const QString& raw, const std::optional<QString>& key)
{
    // An empty key counts as none, so it cannot override the default.
    const QString activeKey = key && !key->isEmpty() ? *key : defaultKey();
    const QString trimmed = raw.trimmed();

    QString formatError;
    if (parsesAsJson(trimmed, &formatError)) {
        logger().info(QStringLiteral("[smartDecrypt] 内容为明文JSON，直接返回"));
        return trimmed;
    }
    // Base64 has no quotation marks, so these quoted names point to plain JSON that is malformed.
    // This only adds a warning; deciphering is still tried.
    if (trimmed.contains(QLatin1String("\"domains\"")) || trimmed.contains(QLatin1String("\"panel_type\""))) {
        logger().warning(
            QStringLiteral(
                "[smartDecrypt] ⚠️ 内容疑似明文JSON但格式错误（是否缺少开头的 { ？）: ")
            + formatError);
    }
    const bool placeholder = activeKey == QLatin1String(kPlaceholderKey);
    if (placeholder)
        logger().warning(QStringLiteral("[smartDecrypt] XOR_KEY 是打包占位符：构建时未注入真实密钥"));

    try {
        if (activeKey.isEmpty())
            throw std::invalid_argument("no decryption key in this build");
        const auto bytes = strictBase64Decode(trimmed);
        if (!bytes)
            throw std::invalid_argument("FormatException: invalid base64");
        // A wrong key usually shows up here or in the JSON check below, since XOR by itself cannot
        // tell a wrong key from the right one.
        const auto text = strictUtf8Decode(xorWithKey(*bytes, activeKey.toUtf8()));
        if (!text)
            throw std::invalid_argument("FormatException: invalid UTF-8");
        QString jsonError;
        if (!parsesAsJson(*text, &jsonError))
            throw std::invalid_argument("FormatException: " + jsonError.toStdString());
        logger().info(QStringLiteral("[smartDecrypt] XOR+Base64 解密成功 (key=%1字符)").arg(activeKey.size()));
        return *text;
    } catch (const std::exception& e) {
        QString cause;
        if (activeKey.isEmpty())
            cause = QStringLiteral("未注入XOR_KEY（构建缺少密钥）");
        else if (placeholder)
            cause = QStringLiteral("默认占位符（CI未注入XOR_KEY，请检查打包配置）");
        else
            cause = QStringLiteral("已注入%1字符（与OSS配置加密密钥不匹配）").arg(activeKey.size());
        logger().error(QStringLiteral("[smartDecrypt] ❌ XOR解密失败 [%1]: %2").arg(cause, QString::fromUtf8(e.what())));
        logger().error(QStringLiteral("[smartDecrypt] 诊断: 数据长度=%1").arg(trimmed.size()));
    }
    // Returned as received, untrimmed, unlike the plain-JSON return above.
    return raw;
}

} // namespace kestivo::account
