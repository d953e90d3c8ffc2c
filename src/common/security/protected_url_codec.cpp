#include "common/security/protected_url_codec.h"

#include "common/log/common_print.h"
#include "common/security/data_protection.h"
#include "common/security/url_obfuscation.h"

#include <stdexcept>

namespace kestivo {

namespace {

/// The plain text of a "kdp1:" value, or the empty text, logged (never the
/// value), when the key is not loaded or does not open it.
QString openProtected(const QString& text, const QString& tag, const QString& what)
{
    const DataProtection& protection = DataProtection::instance();
    // Readiness is asked first so that the log can tell a missing key from one that does not fit.
    // The caller gets empty text for both and cannot tell them from an empty value.
    if (protection.isReady()) {
        if (auto plain = protection.unprotectTextNow(text))
            return *plain;
        commonPrint().log(QStringLiteral("%1 %2无法用数据保护密钥解密，按空值读取").arg(tag, what));
    } else {
        commonPrint().log(QStringLiteral("%1 数据保护密钥未加载，%2按空值读取").arg(tag, what));
    }
    return QString();
}

} // namespace

QString writeProtectedUrl(const QString& address)
{
    // Empty stays empty, so a missing address carries no mark and logs nothing.
    if (address.isEmpty())
        return address;
    const DataProtection& protection = DataProtection::instance();
    if (!protection.isReady()) {
        commonPrint().log(QStringLiteral("[profile] 数据保护密钥未加载，订阅地址以混淆形式保存"));
        return obfuscateUrl(address);
    }
    return protection.protectTextNow(address);
}

QString readProtectedUrl(const Json& value)
{
    if (!value.is_string())
        return deobfuscateUrl(value);
    const QString text = QString::fromStdString(value.get<std::string>());
    if (!DataProtection::isProtectedText(text))
        return deobfuscateUrl(text);
    return openProtected(text, QStringLiteral("[profile]"), QStringLiteral("订阅地址"));
}

QString writeProtectedSecret(const QString& secret)
{
    if (secret.isEmpty())
        return secret;
    const DataProtection& protection = DataProtection::instance();
    if (!protection.isReady()) {
        commonPrint().log(QStringLiteral("[dav] 数据保护密钥未加载，备份密码暂不保存"));
        return QString();
    }
    return protection.protectTextNow(secret);
}

QString readProtectedSecret(const Json& value)
{
    // Unlike an address, a secret has no older form that is not text, so another JSON type throws.
    if (!value.is_string())
        throw std::invalid_argument("a stored secret must be text");
    QString text = value.get<QString>();
    if (!DataProtection::isProtectedText(text))
        return text;
    return openProtected(text, QStringLiteral("[dav]"), QStringLiteral("备份密码"));
}

} // namespace kestivo
