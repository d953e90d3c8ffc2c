#pragma once

// One panel answer with its converted data, and the readers of the answer
// map's "data" member that every API family uses.

#include "boardsdk/board_exceptions.h"
#include "boardsdk/response_guard.h"
#include "common/json.h"

#include <functional>
#include <optional>

namespace kestivo::boardsdk {

template <typename T = Json> struct ApiResponse {
    bool success = false;
    std::optional<T> data;

    static ApiResponse fromJson(const Json& json, const std::function<T(const Json&)>& converter = {})
    {
        ApiResponse out;
        if (json.is_object() && json.contains("success")) {
            const Json& s = json.at("success");
            out.success = s == Json(true) || s == Json(1) || s == Json("true") || s == Json("1");
        } else if (json.is_object() && json.contains("status")) {
            out.success = json.at("status") == Json("success");
        }
        if (json.is_object() && json.contains("data")) {
            // A null "data" is no data for a converter, as panels send null
            // where they have nothing to send.
            if (converter) {
                if (!json.at("data").is_null())
                    out.data = converter(json.at("data"));
            } else if constexpr (std::is_same_v<T, Json>)
                out.data = json.at("data");
        }
        return out;
    }
};

namespace detail {
QString dataReason(const Json& map, const QString& lastReason);
}

/// The reader's result on "data" when it is a map; otherwise an ApiException
/// "<label>失败：<reason>".
template <typename R>
R extractMapData(const Json& map, const std::function<R(const Json&)>& reader, const QString& label)
{
    auto it = map.find("data");
    if (it != map.end() && it->is_object())
        return reader(*it);
    throw ApiException(label + QStringLiteral("失败：") + detail::dataReason(map, QStringLiteral("响应数据为空")));
}

/// As extractMapData, but absent or null "data" gives nothing.
template <typename R>
std::optional<R> extractMapDataNullable(const Json& map, const std::function<R(const Json&)>& reader,
                                        const QString& label)
{
    auto it = map.find("data");
    if (it == map.end() || it->is_null())
        return std::nullopt;
    if (it->is_object())
        return reader(*it);
    throw ApiException(label + QStringLiteral("失败：") + detail::dataReason(map, QStringLiteral("响应数据格式异常")));
}

} // namespace kestivo::boardsdk
