/*
 * Runs the account requests for both panel kinds through one class, with the dialect settling
 * texts and reading rules. A typical method wraps its request and parsing in a local coroutine
 * named operation and hands it to a guard together with the failure text, so errors from either
 * step meet the same guard. The online device count is the exception: it catches errors itself and
 * returns nothing.
 */
#include "boardsdk/user_panel_apis.h"

#include "boardsdk/active_sessions.h"
#include "boardsdk/api_response.h"
#include "boardsdk/panel_guard.h"

namespace kestivo::boardsdk {

namespace {

// Goes with four requests: the dashboard link, the session list, the session removal and the
// device count. The account record, its update and the link reset are sent without it.
Json skipAuthError()
{
    return Json { { flag::skipAuthError, true } };
}

Json dataOf(const Json& answer)
{
    // Json::value throws on anything but an object, hence the test. A list as the answer and an
    // object without "data" both come out as null.
    return answer.is_object() ? answer.value("data", Json()) : Json();
}

} // namespace

const UserDialect& UserDialect::v2board()
{
    // The values are positional and must follow the member order of UserDialect. The object is
    // static because clients keep a reference to it, not a copy. The sessions text ends without a
    // colon since it goes to guardedFixed, not to guarded.
    static const UserDialect dialect { false,
                                       QStringLiteral("V2Board 获取用户信息失败: "),
                                       QStringLiteral("V2Board 更新用户信息失败: "),
                                       QStringLiteral("V2Board 重置订阅链接失败: "),
                                       QStringLiteral("V2Board 获取登录设备失败"),
                                       QStringLiteral("V2Board 踢下线失败: ") };
    return dialect;
}

const UserDialect& UserDialect::xboardKind()
{
    static const UserDialect dialect { true,
                                       QStringLiteral("获取用户信息失败: "),
                                       QStringLiteral("更新用户信息失败: "),
                                       QStringLiteral("重置订阅链接失败: "),
                                       QStringLiteral("获取登录设备失败: "),
                                       QStringLiteral("踢下线失败: ") };
    return dialect;
}

QCoro::Task<std::optional<UserModel>> UserInfoApi::getUserInfo()
{
    std::function<QCoro::Task<std::optional<UserModel>>()> operation = [&]() -> QCoro::Task<std::optional<UserModel>> {
        const Json answer = co_await m_http->getRequest(QStringLiteral("/user/info"));
        const std::function<UserModel(const Json&)> reader = [](const Json& map) { return UserModel::fromJson(map); };
        if (!m_dialect.xboard)
            co_return extractMapDataNullable<UserModel>(answer, reader, QStringLiteral("V2Board 用户信息"));
        // An empty result is no error at this level; UserAdapter::getUserInfo turns it into one.
        co_return ApiResponse<UserModel>::fromJson(answer, reader).data;
    };
    co_return co_await guarded<std::optional<UserModel>>(m_dialect.userInfoFailed, operation);
}

QCoro::Task<bool> UserInfoApi::updateUserInfo(Json fields)
{
    // The lambda captures by reference, so it uses the fields held in this coroutine's frame. It
    // has to be awaited before this method returns, as below, or those references would dangle.
    std::function<QCoro::Task<bool>()> operation = [&]() -> QCoro::Task<bool> {
        const Json answer = co_await m_http->postRequest(QStringLiteral("/user/update"), fields);
        co_return ApiResponse<Json>::fromJson(answer).success;
    };
    co_return co_await guarded<bool>(m_dialect.updateFailed, operation);
}

QCoro::Task<ResetSecurityResult> UserInfoApi::resetSubscriptionLink()
{
    std::function<QCoro::Task<ResetSecurityResult>()> operation = [&]() -> QCoro::Task<ResetSecurityResult> {
        const Json answer = co_await m_http->getRequest(QStringLiteral("/user/resetSecurity"));
        const Json data = dataOf(answer);
        // A missing or null "data" goes on as a reset without a link, while a number, a flag or an
        // object throws. Thrown inside operation, the exception reaches guarded just as a failed
        // request would.
        if (!data.is_null() && !data.is_string())
            throw std::invalid_argument("data is " + jsonTypeName(data).toStdString() + ", not a text");
        ResetSecurityResult out;
        // XBoard answers are judged by their own success value, so they can succeed without a
        // link. For V2Board the presence of a text decides, even an empty one.
        out.succeeded = m_dialect.xboard ? ApiResponse<Json>::fromJson(answer).success : !data.is_null();
        if (data.is_string())
            out.link = data.get<QString>();
        co_return out;
    };
    co_return co_await guarded<ResetSecurityResult>(m_dialect.resetFailed, operation);
}

QCoro::Task<QString> UserInfoApi::getQuickLoginUrl()
{
    std::function<QCoro::Task<QString>()> operation = [&]() -> QCoro::Task<QString> {
        const Json answer
            = co_await m_http->postRequest(QStringLiteral("/user/getQuickLoginUrl"), Json::object(), skipAuthError());
        const Json data = dataOf(answer);
        // An empty link is refused like a missing one, so a caller that gets a text gets a
        // non-empty one.
        if (!data.is_string() || data.get<QString>().isEmpty())
            throw ApiException(QStringLiteral("面板未返回网页版登录链接"));
        co_return data.get<QString>();
    };
    co_return co_await guardedFixed<QString>(QStringLiteral("获取网页版登录链接失败"), operation);
}

QCoro::Task<QList<ActiveSession>> UserInfoApi::getActiveSessions()
{
    std::function<QCoro::Task<QList<ActiveSession>>()> operation = [&]() -> QCoro::Task<QList<ActiveSession>> {
        const Json answer = co_await m_http->getRequest(QStringLiteral("/user/getActiveSession"), skipAuthError());
        if (m_dialect.xboard)
            co_return readXBoardSessions(dataOf(answer));
        // Only the V2Board reader takes this client's stored token. Without a token manager it is
        // given none and the list is still read.
        std::optional<QString> stored;
        if (auto tokens = m_http->options().tokenManager)
            stored = co_await tokens->getToken();
        co_return readV2BoardSessions(dataOf(answer), stored);
    };
    if (m_dialect.xboard)
        co_return co_await guarded<QList<ActiveSession>>(m_dialect.sessionsFailed, operation);
    co_return co_await guardedFixed<QList<ActiveSession>>(m_dialect.sessionsFailed, operation);
}

QCoro::Task<bool> UserInfoApi::removeActiveSession(QString sessionId)
{
    std::function<QCoro::Task<bool>()> operation = [&]() -> QCoro::Task<bool> {
        Json body = Json::object();
        body["session_id"] = sessionId;
        const Json answer
            = co_await m_http->postRequest(QStringLiteral("/user/removeActiveSession"), body, skipAuthError());
        // Only the JSON value true counts. A 1, the text "true" or a missing "data" gives false
        // without an exception.
        co_return dataOf(answer) == Json(true);
    };
    co_return co_await guarded<bool>(m_dialect.removeSessionFailed, operation);
}

QCoro::Task<std::optional<OnlineDevices>> UserInfoApi::getOnlineDevices()
{
    try {
        const Json answer = co_await m_http->getRequest(QStringLiteral("/user/getSubscribe"), skipAuthError());
        // Kept inside the try so that an answer the reader rejects also ends as nothing.
        co_return readOnlineDevices(dataOf(answer));
    } catch (const std::exception&) {
        // The device count is an extra; its failure must not disturb the page.
        co_return std::nullopt;
    }
}

} // namespace kestivo::boardsdk
