#include "panel_accounts.h"

#include <QDateTime>
#include <QUuid>

namespace sim {

namespace {

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

QByteArray base64Url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QString randomHex()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

PanelAccounts::PanelAccounts(PanelKind kind)
    : m_kind(kind)
{
    // Demo accounts, also named in README for trying the client by hand.
    seed(QStringLiteral("demo@kestivo.test"), QStringLiteral("demo-pass-1"), 1250, 1);
    seed(QStringLiteral("trial@kestivo.test"), QStringLiteral("trial-pass-2"), 0, std::nullopt);
    Account* demo = edit(QStringLiteral("demo@kestivo.test"));
    demo->commissionBalanceCents = 900;
    demo->deviceLimit = 3;
    // Two places where the demo account was signed in before: a desktop
    // client of this kind and a phone.
    addSession(demo->email, QStringLiteral("203.0.113.7"), QStringLiteral("Kestivo/0.9 (Windows 10) inst=9f2c"),
               1714000000);
    addSession(demo->email, QStringLiteral("198.51.100.23"), QStringLiteral("Shadowrocket/1982 CFNetwork"), 1715000000);
}

void PanelAccounts::seed(const QString& email, const QString& password, qint64 balanceCents, std::optional<int> planId)
{
    Account account;
    account.id = m_nextUserId++;
    account.email = email;
    account.password = password;
    account.balanceCents = balanceCents;
    account.planId = planId;
    account.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    account.subscribeToken = randomHex().left(16);
    account.createdAt = 1700000000;
    account.expiredAt = planId ? nowSeconds() + 30 * 86400 : 0;
    account.transferEnable = planId ? 107374182400 : 0;
    account.upload = planId ? 1073741824 : 0;
    account.download = planId ? 5368709120 : 0;
    m_accounts.insert(email.toLower(), account);
}

std::optional<Account> PanelAccounts::find(const QString& email) const
{
    auto it = m_accounts.find(email.toLower());
    if (it == m_accounts.end())
        return std::nullopt;
    return it.value();
}

Account* PanelAccounts::edit(const QString& email)
{
    auto it = m_accounts.find(email.toLower());
    return it == m_accounts.end() ? nullptr : &it.value();
}

bool PanelAccounts::checkPassword(const QString& email, const QString& password) const
{
    const auto account = find(email);
    return account && account->password == password;
}

bool PanelAccounts::create(const QString& email, const QString& password)
{
    if (m_accounts.contains(email.toLower()))
        return false;
    Account account;
    account.id = m_nextUserId++;
    account.email = email.toLower();
    account.password = password;
    account.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    account.subscribeToken = randomHex().left(16);
    account.createdAt = nowSeconds();
    m_accounts.insert(email.toLower(), account);
    return true;
}

bool PanelAccounts::setPassword(const QString& email, const QString& password)
{
    Account* account = edit(email);
    if (!account)
        return false;
    account->password = password;
    return true;
}

Session& PanelAccounts::addSession(const QString& email, const QString& ip, const QString& userAgent, qint64 createdAt)
{
    Session session;
    session.email = email.toLower();
    session.ip = ip;
    session.userAgent = userAgent;
    session.createdAt = createdAt;
    session.lastUsedAt = createdAt;
    if (m_kind == PanelKind::xboard) {
        session.id = QString::number(m_nextTokenId++);
        session.token = session.id + u'|' + randomHex();
        session.tokenName = randomHex().left(20);
    } else {
        session.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const Json header { { "alg", "HS256" }, { "typ", "JWT" } };
        const Json claims { { "id", find(email) ? find(email)->id : 0 }, { "session", session.id.toStdString() } };
        session.token = QString::fromLatin1(base64Url(QByteArray::fromStdString(header.dump())) + '.'
                                            + base64Url(QByteArray::fromStdString(claims.dump())) + '.'
                                            + base64Url(randomHex().toLatin1()));
    }
    m_sessions.append(session);
    return m_sessions.last();
}

QString PanelAccounts::issueToken(const QString& email, const QString& ip, const QString& userAgent)
{
    return addSession(email, ip, userAgent, nowSeconds()).token;
}

std::optional<Session> PanelAccounts::useToken(const QString& token)
{
    for (Session& session : m_sessions) {
        if (!token.isEmpty() && session.token == token) {
            session.lastUsedAt = nowSeconds();
            return session;
        }
    }
    return std::nullopt;
}

bool PanelAccounts::hasSubscribeToken(const QString& token) const
{
    if (token.isEmpty())
        return false;
    for (const Account& account : m_accounts) {
        if (account.subscribeToken == token)
            return true;
    }
    return false;
}

std::optional<QString> PanelAccounts::ownerOf(const QString& token) const
{
    for (const Session& session : m_sessions) {
        if (!token.isEmpty() && session.token == token)
            return session.email;
    }
    return std::nullopt;
}

QList<Session> PanelAccounts::sessionsOf(const QString& email) const
{
    QList<Session> out;
    for (const Session& session : m_sessions) {
        if (session.email == email.toLower())
            out.append(session);
    }
    return out;
}

bool PanelAccounts::removeSession(const QString& email, const QString& id)
{
    return m_sessions.removeIf([&](const Session& s) { return s.email == email.toLower() && s.id == id; }) > 0;
}

void PanelAccounts::revoke(const QString& email)
{
    m_sessions.removeIf([&](const Session& s) { return s.email == email.toLower(); });
}

std::optional<QString> PanelAccounts::takeLinkCode(const QString& code)
{
    for (auto it = m_mail.begin(); it != m_mail.end(); ++it) {
        if (!code.isEmpty() && it->linkCode == code) {
            it->linkCode.clear();
            return it.key();
        }
    }
    return std::nullopt;
}

} // namespace sim
