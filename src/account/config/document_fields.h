#pragma once

// Typed reads of the remote configuration document's members: an absent or
// null member gives the default, a member of another type fails the parse of
// the whole document (std::invalid_argument naming the key).

#include "common/json.h"

#include <QString>

#include <optional>
#include <stdexcept>
#include <string>

namespace kestivo::account::fields {

inline const Json* find(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

[[noreturn]] inline void wrongType(const char* key, const char* expected)
{
    throw std::invalid_argument(std::string("type error: \"") + key + "\" must be " + expected);
}

inline std::optional<QString> optionalText(const Json& object, const char* key)
{
    const Json* value = find(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongType(key, "a text");
    return value->get<QString>();
}

inline QString text(const Json& object, const char* key, const QString& fallback = QString())
{
    return optionalText(object, key).value_or(fallback);
}

inline std::optional<bool> optionalBool(const Json& object, const char* key)
{
    const Json* value = find(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        wrongType(key, "a boolean");
    return value->get<bool>();
}

inline std::optional<qint64> optionalInt(const Json& object, const char* key)
{
    const Json* value = find(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_number_integer())
        wrongType(key, "an integer");
    return value->get<qint64>();
}

/// The member when it is an object; none when absent.
inline std::optional<Json> optionalObject(const Json& object, const char* key)
{
    const Json* value = find(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_object())
        wrongType(key, "an object");
    return *value;
}

inline Json list(const Json& object, const char* key)
{
    const Json* value = find(object, key);
    if (!value)
        return Json::array();
    if (!value->is_array())
        wrongType(key, "a list");
    return *value;
}

inline const Json& requireObject(const Json& item, const char* what)
{
    if (!item.is_object())
        wrongType(what, "an object");
    return item;
}

} // namespace kestivo::account::fields
