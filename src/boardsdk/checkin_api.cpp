/*
 * Reads and submits the daily check-in over `/user/checkin`, with a GET for the status and a POST
 * to check in. Each answer is unwrapped through its `data` member, and the loose readers below
 * turn booleans, numbers and texts into one type, with a default for other forms. The two calls
 * treat failure differently: getStatus swallows it and returns an empty status, while checkin runs
 * inside guarded with a failure prefix.
 */
#include "boardsdk/checkin_api.h"

#include "boardsdk/panel_guard.h"
#include "boardsdk/panel_request.h"
#include "boardsdk/response_guard.h"

#include <cmath>

namespace kestivo::boardsdk {

namespace {

// A number is true unless zero. A text is true only as "1" or "true" after trimming and
// lowercasing, so " TRUE " passes but "yes" and "2" do not; null, lists and objects are false.
bool asBool(const Json& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0;
    if (value.is_string()) {
        const QString text = value.get<QString>().trimmed().toLower();
        return text == QLatin1String("1") || text == QLatin1String("true");
    }
    return false;
}

// Fractions are cut towards zero, so the number 2.9 gives 2, but text must be a whole decimal
// number, so "2.9" gives 0.
qint64 asInt(const Json& value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number()) {
        const double v = value.get<double>();
        // Converting NaN or infinity to an integer is undefined, so both are turned into 0 first.
        return std::isfinite(v) ? static_cast<qint64>(std::trunc(v)) : 0;
    }
    if (value.is_string()) {
        bool ok = false;
        const qint64 parsed = value.get<QString>().trimmed().toLongLong(&ok, 10);
        return ok ? parsed : 0;
    }
    return 0;
}

// Missing, null and blank values all become nullopt, so callers have one case to test.
std::optional<QString> asNonEmptyString(const Json& map, const char* key)
{
    auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    const QString text = jsonText(*it).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The object test comes first because value() throws on anything that is not an object.
Json member(const Json& map, const char* key)
{
    return map.is_object() ? map.value(key, Json()) : Json();
}

Json skipAuthError()
{
    return Json { { flag::skipAuthError, true } };
}

} // namespace

CheckinStatus CheckinStatus::read(const Json& data)
{
    return CheckinStatus { asBool(member(data, "enabled")), asBool(member(data, "checked_today")),
                           asInt(member(data, "streak")), asNonEmptyString(data, "reason") };
}

CheckinResult CheckinResult::read(const Json& data, const std::optional<QString>& fallbackMessage)
{
    CheckinResult out;
    out.success = asBool(member(data, "success"));
    out.message = asNonEmptyString(data, "message");
    if (!out.message)
        out.message = fallbackMessage;
    // A missing or null streak stays unset instead of becoming 0. The test also proves the key
    // exists, which at() needs.
    if (!member(data, "streak").is_null())
        out.streak = asInt(data.at("streak"));
    out.traffic = asNonEmptyString(data, "traffic");
    return out;
}

QCoro::Task<CheckinStatus> CheckinApi::getStatus()
{
    try {
        const Json answer = co_await m_http->getRequest(QStringLiteral("/user/checkin"), skipAuthError());
        const Json data = member(answer, "data");
        if (data.is_object())
            co_return CheckinStatus::read(data);
    } catch (const std::exception&) {
        // A panel without check-in answers 404 or refuses; either way it is not offered.
    }
    co_return CheckinStatus {};
}

QCoro::Task<CheckinResult> CheckinApi::checkin()
{
    // This lambda is a coroutine that reaches its captures through the closure, so the closure is
    // kept in a local that lives until the co_await below has finished.
    std::function<QCoro::Task<CheckinResult>()> operation = [&]() -> QCoro::Task<CheckinResult> {
        const Json answer
            = co_await m_http->postRequest(QStringLiteral("/user/checkin"), Json::object(), skipAuthError());
        const Json message = member(answer, "message");
        const std::optional<QString> topMessage
            = message.is_null() ? std::nullopt : std::optional<QString>(jsonText(message));
        const Json data = member(answer, "data");
        if (data.is_object())
            co_return CheckinResult::read(data, topMessage);
        // A bare `true` also counts as success, without streak or traffic; false or null falls
        // through to the failure below.
        if (data == Json(true))
            co_return CheckinResult { true, topMessage, std::nullopt, std::nullopt };
        co_return CheckinResult { false, topMessage, std::nullopt, std::nullopt };
    };
    co_return co_await guarded<CheckinResult>(QStringLiteral("签到失败: "), operation);
}

} // namespace kestivo::boardsdk
