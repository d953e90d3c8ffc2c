/*
 * Builds the enum name table from a macro's stringified members and raises the unknown-name error.
 */
#include "common/enum_traits.h"

namespace kestivo::enum_detail {

QStringList splitMemberList(std::string_view list)
{
    QStringList names;
    // Stringified lists keep the blank after each comma, which would break name lookups.
    for (const auto& part : QString::fromLatin1(list.data(), list.size()).split(QLatin1Char(',')))
        names.append(part.trimmed());
    return names;
}

void throwUnknownName(std::string_view enumName, const QString& name)
{
    throw std::invalid_argument(std::string(enumName) + ": unknown member \"" + name.toStdString() + "\"");
}

} // namespace kestivo::enum_detail
