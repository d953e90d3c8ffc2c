#pragma once

// The signed-in account as the support chat vendors see it: the visitor's
// e-mail and a few attributes (plan, expiry, balance, remaining traffic),
// and the scripts and records that hand them to each vendor's page. Every
// value goes into scripts as a JSON string literal that cannot close a script
// element or break a line.

#include "common/json.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace kestivo::account {

/// The traffic figures of the current subscription.
struct TrafficFigures {
    double total = 0;
    /// 0..1.
    double usedShare = 0;
    /// Such as "12.5 GB".
    QString remainingText;
};

/// What the identity is read from: the user record, the subscription record
/// and the session state.
struct ChatIdentitySources {
    /// Set when there is a user record.
    std::optional<QString> userEmail;
    std::optional<qint64> balanceCents;
    bool hasSubscription = false;
    std::optional<QString> subscriptionEmail;
    std::optional<QString> planName;
    std::optional<QDate> expiry;
    std::optional<TrafficFigures> traffic;
    std::optional<QString> sessionEmail;
};

struct ChatIdentity {
    QString email;
    std::optional<QString> plan;
    std::optional<QString> expiry;
    std::optional<QString> balance;
    std::optional<QString> remaining;

    /// "plan", "expiry", "balance", "remaining", each only when set.
    QList<std::pair<QString, QString>> attributes() const;
    /// "套餐:…", "到期:…", "余额:…", "剩余流量:…" joined with " | ".
    QString description() const;
};

/// None without any e-mail in the three sources.
std::optional<ChatIdentity> buildChatIdentity(const ChatIdentitySources& sources);
/// "¥19.9", "¥20", "¥19.99".
QString formatYuan(qint64 cents);

/// A JSON string literal that is also safe inside an HTML script element:
/// "</" is written "<\/" and U+2028/U+2029 are escaped.
QString jsStringLiteral(const QString& text);

QString chatwootIdentityJs(const std::optional<ChatIdentity>& identity);
QString crispIdentityJs(const std::optional<ChatIdentity>& identity);
std::optional<Json> buildSalesmartlyLoginInfo(const std::optional<ChatIdentity>& identity);

} // namespace kestivo::account
