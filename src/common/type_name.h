#pragma once

// The name of a type as the compiler spells it ("int", "QString",
// "QList<QString>"), for the text form of generic records.

#include <QString>

#include <string_view>

namespace kestivo {

template <typename T> constexpr std::string_view typeName()
{
    constexpr std::string_view pretty = __PRETTY_FUNCTION__;
    constexpr std::string_view marker = "T = ";
    constexpr auto start = pretty.find(marker) + marker.size();
    constexpr auto end = pretty.find_first_of(";]", start);
    return pretty.substr(start, end - start);
}

template <typename T> QString typeNameText()
{
    constexpr auto name = typeName<T>();
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

} // namespace kestivo
