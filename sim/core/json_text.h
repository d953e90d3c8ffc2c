#pragma once

// Small bridges between Qt text and the JSON documents the core serves.

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace kestivo::zuvicore {

using Json = nlohmann::ordered_json;

inline std::string toStd(const QString& text)
{
    return text.toStdString();
}
inline QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

inline QByteArray dump(const Json& value)
{
    return QByteArray::fromStdString(value.dump());
}

/// Parses JSON without throwing; nullopt when the text is not JSON.
inline std::optional<Json> parseJson(const QByteArray& text)
{
    Json value = Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

/// The text of a JSON value: strings as they are, numbers and booleans in
/// their JSON form, null and containers as the empty text.
inline QString textOf(const Json& value)
{
    if (value.is_string())
        return fromStd(value.get<std::string>());
    if (value.is_number() || value.is_boolean())
        return fromStd(value.dump());
    return {};
}

inline QString textAt(const Json& object, const char* key)
{
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    return it == object.end() ? QString() : textOf(*it);
}

/// The list under the key, or an empty list when it is missing or not a list.
inline Json listAt(const Json& object, const char* key)
{
    if (!object.is_object())
        return Json::array();
    const auto it = object.find(key);
    return it != object.end() && it->is_array() ? *it : Json::array();
}

/// The map under the key, or an empty map when it is missing or not a map.
inline Json mapAt(const Json& object, const char* key)
{
    if (!object.is_object())
        return Json::object();
    const auto it = object.find(key);
    return it != object.end() && it->is_object() ? *it : Json::object();
}

inline bool boolAt(const Json& object, const char* key, bool fallback = false)
{
    if (!object.is_object())
        return fallback;
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

inline qint64 intAt(const Json& object, const char* key, qint64 fallback = 0)
{
    if (!object.is_object())
        return fallback;
    const auto it = object.find(key);
    if (it == object.end())
        return fallback;
    if (it->is_number_integer())
        return it->get<qint64>();
    if (it->is_number())
        return static_cast<qint64>(it->get<double>());
    if (it->is_string()) {
        bool ok = false;
        const qint64 value = fromStd(it->get<std::string>()).toLongLong(&ok);
        return ok ? value : fallback;
    }
    return fallback;
}

} // namespace kestivo::zuvicore
