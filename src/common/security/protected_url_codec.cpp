#include "common/security/protected_url_codec.h"

#include "common/log/common_print.h"
#include "common/security/data_protection.h"
#include "common/security/url_obfuscation.h"

#include <stdexcept>

namespace kestivo {

using account::DataProtection;

QString writeProtectedUrl(const QString& address)
{
    if (address.isEmpty() || DataProtection::isProtectedText(address))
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
    const DataProtection& protection = DataProtection::instance();
    if (!protection.isReady())
        return text;
    return protection.unprotectTextNow(text).value_or(text);
}

QString writeProtectedSecret(const QString& secret)
{
    if (secret.isEmpty() || DataProtection::isProtectedText(secret))
        return secret;
    const DataProtection& protection = DataProtection::instance();
    return protection.isReady() ? protection.protectTextNow(secret) : secret;
}

QString readProtectedSecret(const Json& value)
{
    if (!value.is_string())
        throw std::invalid_argument("a stored secret must be text");
    QString text = value.get<QString>();
    const DataProtection& protection = DataProtection::instance();
    if (!DataProtection::isProtectedText(text) || !protection.isReady())
        return text;
    return protection.unprotectTextNow(text).value_or(text);
}

} // namespace kestivo
