#pragma once

// The stand-in panel's accounts, signed-in sessions and mailbox. Seeded with
// demo accounts; everything lives in memory for the life of the process,
// unless a state file carries the accounts and sessions on to the next run
// (snapshot() and restore()).

#include "panel_reply.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace sim {

struct Account {
    int id = 0;
    QString email;
    QString password;
    qint64 balanceCents = 0;
    qint64 commissionBalanceCents = 0;
    std::optional<int> planId;
    bool remindExpire = true;
    bool remindTraffic = false;
    QString uuid;
    QString subscribeToken;
    qint64 expiredAt = 0;
    qint64 createdAt = 0;
    qint64 transferEnable = 0;
    qint64 upload = 0;
    qint64 download = 0;
    int deviceLimit = 0;
    /// The online-device count the subscription reports ("alive_ip"); none:
    /// the stock panels' answer, which has no count. Not kept in a state file.
    std::optional<qint64> onlineCount;
    /// VIP discount in per cent, taken off every plan order.
    std::optional<int> discount;
};

/// One signed-in place of an account.
struct Session {
    /// V2Board: the session guid; XBoard: the numeric id of the access token.
    QString id;
    QString email;
    QString token;
    /// XBoard: the access token's name, random.
    QString tokenName;
    QString ip;
    QString userAgent;
    qint64 createdAt = 0;
    qint64 lastUsedAt = 0;
};

struct Mailbox {
    QString emailCode;
    QString linkCode;
    qint64 linkSentAtMs = 0;
};

class PanelAccounts {
public:
    explicit PanelAccounts(PanelKind kind);

    std::optional<Account> find(const QString& email) const;
    /// The stored account, to change it; null when unknown.
    Account* edit(const QString& email);
    bool checkPassword(const QString& email, const QString& password) const;
    bool create(const QString& email, const QString& password);
    bool setPassword(const QString& email, const QString& password);

    /// A new session with its token: a JSON Web Token with a "session" claim on
    /// V2Board panels, "<id>|<secret>" on XBoard panels.
    QString issueToken(const QString& email, const QString& ip = {}, const QString& userAgent = {});
    /// A session made by a test, with its own times; its id.
    QString seedSession(const QString& email, const QString& ip, const QString& userAgent, qint64 createdAt,
                        qint64 lastUsedAt);
    /// The session a token belongs to; marks it used.
    std::optional<Session> useToken(const QString& token);
    std::optional<QString> ownerOf(const QString& token) const;
    /// The account whose subscription address carries this token now.
    std::optional<Account> subscriber(const QString& token) const;
    QList<Session> sessionsOf(const QString& email) const;
    bool removeSession(const QString& email, const QString& id);
    /// Ends every session of the account (the panel "expires" them).
    void revoke(const QString& email);

    Mailbox& mailbox(const QString& email) { return m_mail[email.toLower()]; }
    /// The account whose mailed link carries the code; the code is used up.
    std::optional<QString> takeLinkCode(const QString& code);

    /// What a state file keeps: the accounts, their sessions and the counters
    /// that number new ones, in a stable order. Not the mailbox: its codes
    /// are for one run.
    Json snapshot() const;
    /// Takes a snapshot's accounts and sessions in place of the current ones.
    /// One of another panel kind (its tokens have another shape), of the
    /// wrong shape or beyond the bounds changes nothing; error says why.
    bool restore(const Json& snapshot, QString* error);

    static constexpr qsizetype kMaxStoredAccounts = 1000;
    static constexpr qsizetype kMaxStoredSessions = 5000;
    /// Longest text member of a stored account or session.
    static constexpr qsizetype kMaxStoredText = 2048;

private:
    void seed(const QString& email, const QString& password, qint64 balanceCents, std::optional<int> planId);
    Session& addSession(const QString& email, const QString& ip, const QString& userAgent, qint64 createdAt);

    PanelKind m_kind;
    QHash<QString, Account> m_accounts;
    QList<Session> m_sessions;
    QHash<QString, Mailbox> m_mail;
    int m_nextTokenId = 1;
    int m_nextUserId = 1001;
};

} // namespace sim
