/*
 * Requests a sign-in mail and later exchanges the code from its link for a login credential.
 * Sending turns expected refusals into result values and throws for the rest, while verifying
 * either returns a non-empty text or throws.
 */
#include "boardsdk/mail_link_api.h"

#include "boardsdk/board_exceptions.h"
#include "boardsdk/panel_guard.h"
#include "boardsdk/response_guard.h"

#include <QUrl>

namespace kestivo::boardsdk {

namespace {

/// Form encoding of a query component: reserved characters percent-encoded,
/// blanks as plus signs.
QString formEncoded(const QString& text)
{
    // Encoding runs first, so a plus sign in the text is already %2B when blanks become plus
    // signs: "a b+c" gives "a+b%2Bc".
    return QString::fromLatin1(QUrl::toPercentEncoding(text)).replace(QStringLiteral("%20"), QStringLiteral("+"));
}

std::optional<QString> nonEmptyText(const Json& map, const char* key)
{
    auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    const QString text = jsonText(*it);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

QCoro::Task<MailLinkSendResult> MailLinkApi::sendLoginMailLink(QString email)
{
    try {
        Json body = Json::object();
        body["email"] = email;
        co_await m_http->postRequest(QStringLiteral("/passport/auth/loginWithMailLink"), body);
        co_return MailLinkSendResult { MailLinkSendOutcome::sent, std::nullopt };
    } catch (const BoardException& e) {
        // 404 becomes a result rather than an error, so the caller can tell it from a failed send.
        if (e.code() == 404)
            co_return MailLinkSendResult { MailLinkSendOutcome::unavailable, std::nullopt };
        // Either sign is enough: code 429, or "frequent" in the message in any letter case. The
        // message is passed along; other board errors are rethrown unchanged.
        if (e.code() == 429 || e.message().contains(QLatin1String("frequent"), Qt::CaseInsensitive))
            co_return MailLinkSendResult { MailLinkSendOutcome::tooFrequent, e.message() };
        throw;
    } catch (const std::exception& e) {
        throw ApiException(QStringLiteral("发送登录邮件失败: ") + QString::fromUtf8(e.what()), std::nullopt,
                           failureKindOf(e));
    }
}

QCoro::Task<std::optional<QString>> MailLinkApi::loginWithMailVerify(QString code)
{
    const QString trimmed = code.trimmed();
    // Thrown before guarded is entered, so this error carries no prefix and no request is sent.
    if (trimmed.isEmpty())
        throw ParameterException(QStringLiteral("登录令牌为空"));
    std::function<QCoro::Task<std::optional<QString>>()> operation = [&]() -> QCoro::Task<std::optional<QString>> {
        const Json answer
            = co_await m_http->getRequest(QStringLiteral("/passport/auth/token2Login?verify=") + formEncoded(trimmed));
        const Json data = answer.value("data", Json());
        if (data.is_object()) {
            // auth_data wins over token. If both are missing or empty the exception below is
            // thrown, so a returned optional holds a text.
            if (auto authData = nonEmptyText(data, "auth_data"))
                co_return authData;
            if (auto token = nonEmptyText(data, "token"))
                co_return token;
        }
        throw ApiException(QStringLiteral("登录令牌无效或已过期"));
    };
    co_return co_await guarded<std::optional<QString>>(QStringLiteral("邮件登录失败: "), operation);
}

} // namespace kestivo::boardsdk
