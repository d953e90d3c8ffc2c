/*
 * Turns a configured hex text into mask bytes, or none.
 */
#include "common/security/legacy_mask.h"

#include "common/build_values.h"

#include <QRegularExpression>

namespace kestivo {

std::optional<QByteArray> legacyMask(const QString& setting)
{
    static const QRegularExpression hex32(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    const QString value = BuildValues::instance().value(setting);
    // fromHex() skips characters that are not hex digits, so a malformed value must stop here.
    if (!hex32.match(value).hasMatch())
        return std::nullopt;
    return QByteArray::fromHex(value.toLatin1());
}

} // namespace kestivo
