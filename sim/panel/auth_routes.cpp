#include "auth_routes.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QUrl>

namespace sim {

namespace {

QString text(const Json& body, const char* key)
{
    return textMember(body, key);
}

/// A value of a form-encoded query, where "+" stands for a blank as web panels read it.
QString formValue(const QString& query, const QString& name)
{
    for (const QString& pair : query.split(u'&')) {
        const auto eq = pair.indexOf(u'=');
        if (eq >= 0 && pair.left(eq) == name)
            return QUrl::fromPercentEncoding(pair.mid(eq + 1).replace(u'+', u' ').toUtf8());
    }
    return {};
}

QString sixDigits()
{
    return QString::number(QRandomGenerator::global()->bounded(100000, 1000000));
}

} // namespace

std::optional<PanelReply> AuthRoutes::handle(const PanelCall& call)
{
    const Json& body = call.body;
    if (call.is("POST", "/passport/auth/login"))
        return login(call);
    if (call.is("POST", "/passport/auth/register"))
        return registerAccount(call);
    if (call.is("POST", "/passport/comm/sendEmailVerify"))
        return sendEmailVerify(body);
    if (call.is("POST", "/passport/auth/forget"))
        return forget(body);
    if (call.is("POST", "/passport/auth/loginWithMailLink"))
        return loginWithMailLink(body);
    if (call.is("GET", "/passport/auth/token2Login"))
        return token2Login(call, formValue(call.rawQuery, QStringLiteral("verify")));
    return std::nullopt;
}

Json AuthRoutes::sessionData(const QString& email, const PanelCall& call)
{
    const QString token = m_accounts.issueToken(email, call.peer, call.userAgent);
    const QString authData = m_options.kind == PanelKind::xboard ? QStringLiteral("Bearer ") + token : token;
    Json data { { "token", QStringLiteral("sub-%1").arg(token.right(8)).toStdString() },
                { "auth_data", authData.toStdString() } };
    if (m_options.kind == PanelKind::xboard)
        data["is_admin"] = false;
    else
        data["is_admin"] = 0;
    return data;
}

PanelReply AuthRoutes::login(const PanelCall& call)
{
    const Json& body = call.body;
    const QString email = text(body, "email");
    if (email.isEmpty() || text(body, "password").isEmpty())
        return failure(m_options.kind, 422, QStringLiteral("邮箱和密码不能为空"));
    if (!m_accounts.checkPassword(email, text(body, "password")))
        return failure(m_options.kind, 400, QStringLiteral("邮箱或密码错误"));
    return success(m_options.kind, sessionData(email, call));
}

PanelReply AuthRoutes::registerAccount(const PanelCall& call)
{
    const Json& body = call.body;
    const QString email = text(body, "email");
    const QString password = text(body, "password");
    if (email.isEmpty() || !email.contains(u'@') || password.size() < 8)
        return failure(m_options.kind, 422, QStringLiteral("邮箱格式不正确或密码少于 8 位"));
    const QString code = text(body, "email_code");
    if (!code.isEmpty() && m_accounts.mailbox(email).emailCode != code)
        return failure(m_options.kind, 400, QStringLiteral("邮箱验证码有误"));
    const QString invite = text(body, "invite_code");
    if (!invite.isEmpty() && invite != QLatin1String("DEMO2024"))
        return failure(m_options.kind, 400, QStringLiteral("邀请码无效"));
    if (!m_accounts.create(email, password))
        return failure(m_options.kind, 400, QStringLiteral("邮箱已在数据库中存在"));
    return success(m_options.kind, sessionData(email, call));
}

PanelReply AuthRoutes::sendEmailVerify(const Json& body)
{
    const QString email = text(body, "email");
    if (email.isEmpty() || !email.contains(u'@'))
        return failure(m_options.kind, 422, QStringLiteral("邮箱格式不正确"));
    m_accounts.mailbox(email).emailCode = sixDigits();
    return success(m_options.kind, true);
}

PanelReply AuthRoutes::forget(const Json& body)
{
    const QString email = text(body, "email");
    const QString code = text(body, "email_code");
    if (code.isEmpty() || m_accounts.mailbox(email).emailCode != code)
        return failure(m_options.kind, 400, QStringLiteral("邮箱验证码有误"));
    if (!m_accounts.setPassword(email, text(body, "password")))
        return failure(m_options.kind, 400, QStringLiteral("该邮箱不存在系统中"));
    m_accounts.mailbox(email).emailCode.clear();
    m_accounts.revoke(email);
    return success(m_options.kind, true);
}

PanelReply AuthRoutes::loginWithMailLink(const Json& body)
{
    if (!m_options.mailLink)
        return PanelReply::json(404, Json { { "message", "Not Found" } });
    const QString email = text(body, "email");
    if (!m_accounts.find(email))
        return failure(m_options.kind, 400, QStringLiteral("该邮箱不存在系统中"));
    Mailbox& mail = m_accounts.mailbox(email);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (mail.linkSentAtMs && now - mail.linkSentAtMs < 60000)
        return PanelReply::json(429, Json { { "message", "Too frequent, please try again in a minute" } });
    mail.linkSentAtMs = now;
    if (m_options.hexMailLinkCodes) {
        QByteArray bytes(16, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 4);
        mail.linkCode = QString::fromLatin1(bytes.toHex());
    } else {
        mail.linkCode = QStringLiteral("ml-") + sixDigits() + QStringLiteral(" /+x");
    }
    return success(m_options.kind, true);
}

PanelReply AuthRoutes::token2Login(const PanelCall& call, const QString& code)
{
    const auto email = m_accounts.takeLinkCode(code);
    if (!email)
        return failure(m_options.kind, 400, QStringLiteral("令牌有误"));
    return success(m_options.kind, sessionData(*email, call));
}

} // namespace sim
