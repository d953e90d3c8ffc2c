/*
 * Turns the panel's sign-in and e-mail code answers into plain values, and those values back into
 * JSON, text and hashes. Reading is lenient about optional texts but throws std::invalid_argument
 * where a member's type matters. An absent value is written as null, which reads as absent again.
 * The hashes are built from the text form, so a change to toString also changes them.
 */
#include "boardsdk/auth_api.h"

#include "boardsdk/response_guard.h"
#include "common/log/log_sanitizer.h"

#include <QHash>

#include <stdexcept>

namespace kestivo::boardsdk {

namespace {

// A member that is missing, null or of another type gives nothing, so {"token": 5} reads like {}.
std::optional<QString> optionalText(const Json& json, const char* key)
{
    auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        return std::nullopt;
    return it->get<QString>();
}

QString shown(const std::optional<QString>& text)
{
    return text.value_or(QStringLiteral("null"));
}

Json orNull(const std::optional<QString>& text)
{
    return text ? Json(*text) : Json();
}

} // namespace

LoginData LoginData::fromJson(const Json& json, bool strictUser)
{
    LoginData out;
    out.token = optionalText(json, "token");
    out.authData = optionalText(json, "auth_data");
    auto user = json.find("user");
    // Null counts as absent for both kinds. With "user": [] a strict read throws, while the other
    // leaves user empty.
    if (user != json.end() && !user->is_null()) {
        if (user->is_object())
            out.user = *user;
        else if (strictUser)
            throw std::invalid_argument("\"user\" is not a map");
    }
    return out;
}

Json LoginData::toJson() const
{
    return Json { { "token", orNull(token) }, { "auth_data", orNull(authData) }, { "user", user.value_or(Json()) } };
}

QString LoginData::toString() const
{
    // The text form may end up in a log: the credentials are masked.
    const auto masked
        = [](const std::optional<QString>& secret) { return secret ? maskToken(*secret) : QStringLiteral("null"); };
    return QStringLiteral("LoginData(token: %1, authData: %2, user: %3)")
        .arg(masked(token), masked(authData), user ? jsonText(*user) : QStringLiteral("null"));
}

// Equal values give equal text and so equal hashes. Tokens with the same masked form collide, and
// operator== still tells them apart.
size_t qHash(const LoginData& value, size_t seed)
{
    return ::qHash(QStringLiteral("LoginData") + value.toString(), seed);
}

VerificationCodeResponse VerificationCodeResponse::fromJson(const Json& json)
{
    // Unlike the message, this member has no fallback: a missing one throws just as 1 or "true"
    // does.
    auto success = json.find("success");
    if (success == json.end() || !success->is_boolean())
        throw std::invalid_argument("\"success\" is not a boolean");
    return { success->get<bool>(), optionalText(json, "message") };
}

Json VerificationCodeResponse::toJson() const
{
    return Json { { "success", success }, { "message", orNull(message) } };
}

QString VerificationCodeResponse::toString() const
{
    return QStringLiteral("VerificationCodeResponse(success: %1, message: %2)")
        .arg(success ? QStringLiteral("true") : QStringLiteral("false"), shown(message));
}

size_t qHash(const VerificationCodeResponse& value, size_t seed)
{
    return ::qHash(QStringLiteral("VerificationCodeResponse") + value.toString(), seed);
}

} // namespace kestivo::boardsdk
