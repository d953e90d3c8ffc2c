/*
 * Sends the sign-in, registration, e-mail code and password reset requests and reduces each answer
 * to the small result its caller needs. Every method follows one path: it builds a JSON body,
 * posts it inside a local coroutine, reads the answer there, and hands that coroutine to guarded
 * together with the dialect's failure prefix. Reading happens inside the guarded part, so an
 * answer of the wrong shape takes the same route as a failed request. The dialect is the one thing
 * that makes the two panel kinds behave differently.
 */
#include "boardsdk/auth_panel_apis.h"

#include "boardsdk/api_response.h"
#include "boardsdk/panel_guard.h"

namespace kestivo::boardsdk {

namespace {
// Ten seconds, passed with the login request; the other requests here leave the transport's
// default in place.
constexpr int kLoginReceiveTimeoutMs = 10000;
}

const AuthDialect& AuthDialect::v2board()
{
    // The values are matched to AuthDialect's fields by position, so a field added or moved there
    // must be added or moved in both dialects. Swapped texts would still compile.
    static const AuthDialect dialect { false,
                                       QStringLiteral("V2Board 登录失败: "),
                                       QStringLiteral("V2Board 登录"),
                                       QStringLiteral("V2Board 注册失败: "),
                                       QStringLiteral("V2Board 发送邮箱验证码失败: "),
                                       QStringLiteral("V2Board 重置密码失败: ") };
    return dialect;
}

const AuthDialect& AuthDialect::xboardKind()
{
    static const AuthDialect dialect { true,
                                       QStringLiteral("登录失败: "),
                                       QStringLiteral("XBoard 登录"),
                                       QStringLiteral("Register failed: "),
                                       QStringLiteral("发送邮箱验证码失败: "),
                                       QStringLiteral("重置密码失败: ") };
    return dialect;
}

QCoro::Task<std::optional<QString>> LoginApi::login(QString email, QString password)
{
    // The lambda captures by reference and is itself a coroutine, so its captures live in the
    // operation object. Both that object and the parameters stay in this frame until the co_await
    // on guarded ends; returning the task without awaiting it would leave them dangling.
    std::function<QCoro::Task<std::optional<QString>>()> operation = [&]() -> QCoro::Task<std::optional<QString>> {
        Json body = Json::object();
        body["email"] = email;
        body["password"] = password;
        Json flags = Json::object();
        flags[flag::replaySafe] = true;
        const Json answer
            = co_await m_http->postRequest(QStringLiteral("/passport/auth/login"), body, flags, kLoginReceiveTimeoutMs);
        const bool strict = m_dialect.xboard;
        const LoginData data = extractMapData<LoginData>(
            answer, [strict](const Json& map) { return LoginData::fromJson(map, strict); }, m_dialect.loginLabel);
        // auth_data wins when both are present: token "t" with auth_data "a" gives "a". If neither
        // is there, the result is empty and not an error.
        co_return data.authData ? data.authData : data.token;
    };
    co_return co_await guarded<std::optional<QString>>(m_dialect.loginFailed, operation);
}

QCoro::Task<bool> RegisterApi::registerAccount(QString email, QString password, Json extraFields, QString emailCode,
                                               std::optional<QString> inviteCode)
{
    std::function<QCoro::Task<bool>()> operation = [&]() -> QCoro::Task<bool> {
        Json body = Json::object();
        body["email"] = email;
        body["password"] = password;
        // Empty codes are left out of the body entirely and not sent as empty strings.
        if (inviteCode && !inviteCode->isEmpty())
            body["invite_code"] = *inviteCode;
        if (!emailCode.isEmpty())
            body["email_code"] = emailCode;
        // The extra fields are written last, so one named like a field above replaces it. Anything
        // but a JSON object is ignored.
        if (extraFields.is_object()) {
            for (auto it = extraFields.begin(); it != extraFields.end(); ++it)
                body[it.key()] = it.value();
        }
        const Json answer = co_await m_http->postRequest(QStringLiteral("/passport/auth/register"), body);
        const auto response = ApiResponse<Json>::fromJson(answer);
        // Only the presence of the "token" key is tested. Its value is not returned, so a caller
        // that wants a session has to sign in separately.
        co_return response.data&& response.data->is_object() && response.data->contains("token");
    };
    co_return co_await guarded<bool>(m_dialect.registerFailed, operation);
}

QCoro::Task<VerificationCodeResponse> SendEmailCodeApi::sendEmailCode(QString email, Json extraFields)
{
    std::function<QCoro::Task<VerificationCodeResponse>()> operation = [&]() -> QCoro::Task<VerificationCodeResponse> {
        Json body = Json::object();
        body["email"] = email;
        if (extraFields.is_object()) {
            for (auto it = extraFields.begin(); it != extraFields.end(); ++it)
                body[it.key()] = it.value();
        }
        const Json answer = co_await m_http->postRequest(QStringLiteral("/passport/comm/sendEmailVerify"), body);
        // The V2Board answer must carry a boolean "success", otherwise fromJson throws.
        if (!m_dialect.xboard)
            co_return VerificationCodeResponse::fromJson(answer);
        VerificationCodeResponse out;
        const Json data = answer.value("data", Json());
        // XBoard puts the verdict in "data", and only a real true counts: {"data": true} succeeds,
        // while {"data": 1} or a missing member gives false without throwing.
        out.success = data.is_boolean() && data.get<bool>();
        const Json message = answer.value("message", Json());
        if (message.is_string())
            out.message = message.get<QString>();
        co_return out;
    };
    co_return co_await guarded<VerificationCodeResponse>(m_dialect.sendCodeFailed, operation);
}

QCoro::Task<bool> ResetPasswordApi::resetPassword(QString email, QString emailCode, QString newPassword)
{
    std::function<QCoro::Task<bool>()> operation = [&]() -> QCoro::Task<bool> {
        Json body = Json::object();
        body["email"] = email;
        body["password"] = newPassword;
        body["email_code"] = emailCode;
        const Json answer = co_await m_http->postRequest(QStringLiteral("/passport/auth/forget"), body);
        // The reset returns no data, so the envelope's success value is the whole result.
        co_return ApiResponse<Json>::fromJson(answer).success;
    };
    co_return co_await guarded<bool>(m_dialect.resetFailed, operation);
}

} // namespace kestivo::boardsdk
