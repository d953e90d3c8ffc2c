#include "common/record.h"

#include <QLocale>

namespace kestivo::record {

void fail(const std::string& message)
{
    throw std::invalid_argument(message);
}

QString numberText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Whole numbers keep one decimal so that a real field reads as a real: 1.0, not 1.
    if (value == std::trunc(value) && std::fabs(value) < 1e21)
        return QString::number(value, 'f', 1);
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString typeOfJson(const Json& j)
{
    return QString::fromLatin1(j.type_name());
}

} // namespace kestivo::record
