#pragma once

// Closed enumerations with names, a text form ("Mode.rule") and JSON names.
//
//   KESTIVO_ENUM(Mode, rule, global, direct)
//   KESTIVO_ENUM_JSON_NAMES(DnsMode, "normal", "fake-ip", "redir-host", "hosts")
//
// Members are plain identifiers in declaration order (no explicit values): the
// position of a member is its place in the list. The JSON name is the member
// name unless KESTIVO_ENUM_JSON_NAMES gives one name per member.

#include "common/json.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <string_view>

#define KESTIVO_ENUM(Name, ...)                                                                                        \
    enum class Name { __VA_ARGS__ };                                                                                   \
    [[maybe_unused]] constexpr std::string_view kestivoEnumTypeName(Name)                                              \
    {                                                                                                                  \
        return #Name;                                                                                                  \
    }                                                                                                                  \
    [[maybe_unused]] constexpr std::string_view kestivoEnumMemberList(Name)                                            \
    {                                                                                                                  \
        return #__VA_ARGS__;                                                                                           \
    }

#define KESTIVO_ENUM_JSON_NAMES(Name, ...)                                                                             \
    [[maybe_unused]] inline const QStringList& kestivoEnumJsonNames(Name)                                              \
    {                                                                                                                  \
        static const QStringList* const names = new QStringList { __VA_ARGS__ };                                       \
        return *names;                                                                                                 \
    }

namespace kestivo {

template <typename E>
concept KestivoEnum = std::is_enum_v<E> && requires(E e)
{
    {
        kestivoEnumTypeName(e)
        } -> std::convertible_to<std::string_view>;
    {
        kestivoEnumMemberList(e)
        } -> std::convertible_to<std::string_view>;
};

namespace enum_detail {
QStringList splitMemberList(std::string_view list);
[[noreturn]] void throwUnknownName(std::string_view enumName, const QString& name);
} // namespace enum_detail

/// The member names. The table is never destroyed: objects that outlive
/// main (providers held in statics) log with these names while they go.
template <KestivoEnum E> const QStringList& enumNames()
{
    static const QStringList* const names = new QStringList(enum_detail::splitMemberList(kestivoEnumMemberList(E {})));
    return *names;
}

template <KestivoEnum E> const QStringList& enumJsonNames()
{
    if constexpr (requires(E e) { kestivoEnumJsonNames(e); }) {
        return kestivoEnumJsonNames(E {});
    } else {
        return enumNames<E>();
    }
}

/// All members in declaration order.
template <KestivoEnum E> QList<E> enumValues()
{
    QList<E> values;
    for (qsizetype i = 0; i < enumNames<E>().size(); ++i)
        values.append(static_cast<E>(i));
    return values;
}

template <KestivoEnum E> int enumIndex(E value)
{
    return static_cast<int>(value);
}

/// The member name: "rule".
template <KestivoEnum E> QString enumName(E value)
{
    return enumNames<E>().value(enumIndex(value));
}

/// The text form: "Mode.rule".
template <KestivoEnum E> QString enumText(E value)
{
    return QString::fromLatin1(kestivoEnumTypeName(value).data(), kestivoEnumTypeName(value).size()) + QLatin1Char('.')
        + enumName(value);
}

template <KestivoEnum E> QString enumJsonName(E value)
{
    return enumJsonNames<E>().value(enumIndex(value));
}

template <KestivoEnum E> std::optional<E> enumFromName(const QString& name)
{
    const auto index = enumNames<E>().indexOf(name);
    if (index < 0)
        return std::nullopt;
    return static_cast<E>(index);
}

template <KestivoEnum E> std::optional<E> enumFromJsonName(const QString& name)
{
    const auto index = enumJsonNames<E>().indexOf(name);
    if (index < 0)
        return std::nullopt;
    return static_cast<E>(index);
}

template <KestivoEnum E> size_t qHash(E value, size_t seed) noexcept
{
    return ::qHash(static_cast<int>(value), seed);
}

template <KestivoEnum E> void to_json(Json& j, E value)
{
    j = enumJsonName(value);
}

/// Accepts only a JSON name of a member; anything else fails the read.
template <KestivoEnum E> void from_json(const Json& j, E& value)
{
    if (!j.is_string())
        throw std::invalid_argument(std::string(kestivoEnumTypeName(E {})) + ": expected a text");
    const auto name = j.get<QString>();
    const auto found = enumFromJsonName<E>(name);
    if (!found)
        enum_detail::throwUnknownName(kestivoEnumTypeName(E {}), name);
    value = *found;
}

} // namespace kestivo
