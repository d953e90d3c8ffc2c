#include "l10n/message_arg.h"

namespace kestivo {

MessageArg MessageArg::fromVariant(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return MessageArg(value.toBool());
    case QMetaType::Double:
    case QMetaType::Float: {
        // QML hands whole numbers over as doubles; they read as integers.
        const double number = value.toDouble();
        if (number == static_cast<double>(static_cast<qint64>(number)))
            return MessageArg(static_cast<qint64>(number));
        return MessageArg(number);
    }
    default:
        return MessageArg(value.toString());
    }
}

} // namespace kestivo
