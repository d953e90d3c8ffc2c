#include "l10n/message_arg.h"

#include <cmath>

namespace kestivo {

MessageArg MessageArg::fromVariant(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return MessageArg(value.toBool());
    case QMetaType::Double:
    case QMetaType::Float: {
        // QML hands whole numbers over as doubles; they read as integers.
        // Only a finite number inside the 64-bit range may be converted
        // (2^63 itself is not: the range ends just below it).
        const double number = value.toDouble();
        constexpr double kLimit = 9223372036854775808.0; // 2^63
        if (std::isfinite(number) && number >= -kLimit && number < kLimit && number == std::trunc(number))
            return MessageArg(static_cast<qint64>(number));
        return MessageArg(number);
    }
    default:
        return MessageArg(value.toString());
    }
}

} // namespace kestivo
