#pragma once

// The stand-in panel's accounts, session tokens and mailbox. Seeded with demo
// accounts; everything lives in memory for the life of the process.

#include <QHash>
#include <QString>

#include <optional>

namespace sim {

struct Account {
    QString email;
    QString password;
    qint64 balanceCents = 0;
};

struct Mailbox {
    QString emailCode;
    QString linkCode;
    qint64 linkSentAtMs = 0;
};

class PanelAccounts {
public:
    PanelAccounts();

    std::optional<Account> find(const QString& email) const;
    bool checkPassword(const QString& email, const QString& password) const;
    bool create(const QString& email, const QString& password);
    bool setPassword(const QString& email, const QString& password);

    /// A new session token for the account.
    QString issueToken(const QString& email);
    /// The account a token belongs to.
    std::optional<QString> ownerOf(const QString& token) const;
    /// Ends every session of the account (the panel "expires" them).
    void revoke(const QString& email);

    Mailbox& mailbox(const QString& email) { return m_mail[email.toLower()]; }
    /// The account whose mailed link carries the code; the code is used up.
    std::optional<QString> takeLinkCode(const QString& code);

private:
    QHash<QString, Account> m_accounts;
    QHash<QString, QString> m_tokens;
    QHash<QString, Mailbox> m_mail;
};

} // namespace sim
