#include "panel_accounts.h"

#include <QUuid>

namespace sim {

PanelAccounts::PanelAccounts()
{
    // Demo accounts, also named in README for trying the client by hand.
    m_accounts.insert(QStringLiteral("demo@kestivo.test"),
                      { QStringLiteral("demo@kestivo.test"), QStringLiteral("demo-pass-1"), 1250 });
    m_accounts.insert(QStringLiteral("trial@kestivo.test"),
                      { QStringLiteral("trial@kestivo.test"), QStringLiteral("trial-pass-2"), 0 });
}

std::optional<Account> PanelAccounts::find(const QString& email) const
{
    auto it = m_accounts.find(email.toLower());
    if (it == m_accounts.end())
        return std::nullopt;
    return it.value();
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
    m_accounts.insert(email.toLower(), { email.toLower(), password, 0 });
    return true;
}

bool PanelAccounts::setPassword(const QString& email, const QString& password)
{
    auto it = m_accounts.find(email.toLower());
    if (it == m_accounts.end())
        return false;
    it->password = password;
    return true;
}

QString PanelAccounts::issueToken(const QString& email)
{
    const QString token = QUuid::createUuid().toString(QUuid::Id128);
    m_tokens.insert(token, email.toLower());
    return token;
}

std::optional<QString> PanelAccounts::ownerOf(const QString& token) const
{
    auto it = m_tokens.find(token);
    if (it == m_tokens.end())
        return std::nullopt;
    return it.value();
}

void PanelAccounts::revoke(const QString& email)
{
    for (auto it = m_tokens.begin(); it != m_tokens.end();) {
        if (it.value() == email.toLower())
            it = m_tokens.erase(it);
        else
            ++it;
    }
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
