/*
 * Attaches the stored token to outgoing requests and decides which failed answers end the session.
 * On the way out, a path from the public list passes untouched and others get an Authorization
 * header if a token exists. On an error, the token the request carried is compared with the one
 * stored now, so that only a rejection of the current session clears the token and raises the
 * process-wide event. Both stages let the request or error travel on, whatever they did.
 */
#include "boardsdk/auth_interceptor.h"

#include "boardsdk/board_auth_events.h"
#include "boardsdk/response_guard.h"
#include "boardsdk/sdk_logger.h"
#include "common/log/ignored_failure.h"

namespace kestivo::boardsdk {

// Trims, drops the seven characters of "bearer " in any letter case, and trims again: " Bearer
// abc " gives "abc". Empty text becomes nothing, so callers have one form of "no token" to
// compare.
std::optional<QString> bareToken(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString token = text->trimmed();
    if (token.startsWith(QLatin1String("bearer "), Qt::CaseInsensitive))
        token = token.mid(7).trimmed();
    if (token.isEmpty())
        return std::nullopt;
    return token;
}

const QStringList& AuthInterceptor::publicPaths()
{
    static const QStringList paths {
        QStringLiteral("/passport/auth/login"),
        QStringLiteral("/passport/auth/register"),
        QStringLiteral("/passport/comm/sendEmailVerify"),
        QStringLiteral("/passport/auth/forget"),
        QStringLiteral("/passport/auth/loginWithMailLink"),
        QStringLiteral("/passport/auth/token2Login"),
        QStringLiteral("/guest/comm/config"),
    };
    return paths;
}

QCoro::Task<StageOutcome> AuthInterceptor::onRequest(PanelRequest& request)
{
    try {
        // The flag's text, when set, is matched in place of request.path. The query is cut first,
        // because endsWith would miss "/passport/auth/login?x=1"; matching the end lets any prefix
        // stand before the route.
        QString path = request.flagText(flag::mwPlain).value_or(request.path);
        const auto cut = path.indexOf(u'?');
        if (cut >= 0)
            path.truncate(cut);
        for (const auto& open : publicPaths()) {
            if (path.endsWith(open))
                co_return StageOutcome::next();
        }
        std::optional<QString> token;
        if (m_tokens)
            token = co_await m_tokens->getToken();
        if (token && !token->isEmpty()) {
            QString value = *token;
            // The check avoids a doubled prefix when the stored text already has one. For the
            // other panel kind the stored text is sent as it is.
            if (m_xboard && !value.startsWith(QLatin1String("bearer "), Qt::CaseInsensitive))
                value.prepend(QStringLiteral("Bearer "));
            request.setHeader(QStringLiteral("Authorization"), value);
        }
    } catch (const std::exception& e) {
        // A token that cannot be read does not stop the request; it goes on without the header.
        SdkLogger::e(QStringLiteral("[AuthInterceptor] Error in onRequest"), QString::fromUtf8(e.what()));
    }
    co_return StageOutcome::next();
}

QCoro::Task<StageOutcome> AuthInterceptor::onError(TransportError& error)
{
    // Status 0 stands for "no response". It matches neither 401 nor 403, so the code below reads
    // error.response only when there is one.
    const int status = error.response ? error.response->status : 0;
    const QString statusText = error.response ? QString::number(status) : QStringLiteral("null");
    const QString path = error.request.logPath();
    if (error.request.flagTrue(flag::skipAuthError)) {
        SdkLogger::d(QStringLiteral("[AuthInterceptor] ") + statusText
                     + QStringLiteral(" 来自可选功能探测,跳过全局登出: ") + path);
        co_return StageOutcome::next();
    }
    bool rejected = status == 401;
    // A 403 counts as a rejection only if the answer is JSON, judged by its body or else its
    // content type. An HTML 403 page therefore leaves the session alone.
    if (status == 403) {
        const Json body = parseResponseData(error.response->body);
        const bool jsonBody = body.is_object() || body.is_array()
            || error.response->header(QStringLiteral("content-type"))
                   .value_or(QString())
                   .contains(QLatin1String("json"));
        rejected = jsonBody;
    }
    if (!rejected)
        co_return StageOutcome::next();

    // Both sides are stripped of the prefix, so a sent "Bearer abc" equals a stored "abc".
    const auto sent = bareToken(error.request.header(QStringLiteral("Authorization")));
    std::optional<QString> current;
    try {
        if (m_tokens) {
            const auto token = co_await m_tokens->getToken();
            current = bareToken(token);
        }
    } catch (...) {
        logIgnoredFailure(u"AuthInterceptor");
    }
    // A request sent with "old" may fail after "new" was stored; acting on it would end the new
    // session. If no token is stored or the read failed, current is empty and the rejection is
    // handled as usual.
    if (current && current != sent) {
        SdkLogger::w(QStringLiteral("[AuthInterceptor] ") + statusText
                     + QStringLiteral(" 来自已换掉的旧 token(迟到响应),忽略: ") + path);
        co_return StageOutcome::next();
    }
    SdkLogger::w(QStringLiteral("[AuthInterceptor] ") + statusText + QStringLiteral(" Unauthorized: ") + path);
    if (m_tokens) {
        try {
            co_await m_tokens->clearToken();
        } catch (const std::exception& e) {
            SdkLogger::w(QStringLiteral("[AuthInterceptor] clearToken 失败 (忽略): ") + QString::fromUtf8(e.what()));
        }
    }
    // Comes after the clearing, so listeners start with the old token already gone, unless
    // clearToken failed, which is logged and does not hold back the event.
    BoardAuthEvents::notifyUnauthorized();
    co_return StageOutcome::next();
}

} // namespace kestivo::boardsdk
