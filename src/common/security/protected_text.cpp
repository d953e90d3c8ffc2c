/*
 * Writes secrets through DataProtection and reads them back by the mark they carry. Only text
 * without the protected mark reaches readLegacyObfText, where each failed step gives none.
 */
#include "common/security/protected_text.h"

#include "common/security/aes_cipher.h"
#include "common/security/data_protection.h"
#include "common/security/legacy_mask.h"
#include "common/security/url_obfuscation.h"

#include <QStringDecoder>

namespace kestivo {

namespace {
const QString kLegacyPrefix = QStringLiteral("obf:");
}

QCoro::Task<QString> protectText(QString plain)
{
    co_return co_await DataProtection::instance().protectText(plain);
}

std::optional<QString> readLegacyObfText(const QString& stored)
{
    if (!stored.startsWith(kLegacyPrefix))
        return std::nullopt;
    const auto mask = legacyMask(kObfMaskSetting);
    if (!mask)
        return std::nullopt;
    // Aborting on a bad character matters: the default skips it, and the remaining bytes would
    // meet the wrong mask bytes.
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(kLegacyPrefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(xorWithKey(decoded.decoded, *mask));
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

QCoro::Task<std::optional<QString>> unprotectText(QString stored)
{
    // The mark decides for good: a protected text that does not open is not tried as the older
    // form.
    if (DataProtection::isProtectedText(stored))
        co_return co_await DataProtection::instance().unprotectText(stored);
    co_return readLegacyObfText(stored);
}

} // namespace kestivo
