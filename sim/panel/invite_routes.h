#pragma once

// Invite codes, commission history, withdrawal and transfer to the balance.
// V2Board panels send five statistics [invitees, commission total, pending,
// rate, available]; XBoard panels send four, without the total.

#include "panel_accounts.h"
#include "panel_call.h"

#include <QHash>
#include <QList>
#include <QStringList>

namespace sim {

/// The withdrawal methods the panel offers (the panels' default) and accepts.
inline const QStringList kWithdrawMethods { QStringLiteral("支付宝"), QStringLiteral("USDT"),
                                            QStringLiteral("Paypal") };
/// The same as the configuration lists them.
inline Json withdrawMethodsJson()
{
    Json list = Json::array();
    for (const QString& method : kWithdrawMethods)
        list.push_back(method.toStdString());
    return list;
}

class InviteRoutes : public RouteFamily {
public:
    InviteRoutes(PanelAccounts& accounts, PanelKind kind);
    std::optional<PanelReply> handle(const PanelCall& call) override;

private:
    PanelReply fetch(const Account& account);
    PanelReply save(const Account& account);
    PanelReply details(const PanelCall& call) const;
    PanelReply withdraw(Account& account, const Json& body);
    PanelReply transfer(Account& account, const Json& body);

    struct Code {
        QString code;
        qint64 createdAt = 0;
    };

    PanelAccounts& m_accounts;
    PanelKind m_kind;
    /// Codes by owner, oldest first, as the panels list them.
    QHash<QString, QList<Code>> m_codes;
    QHash<QString, Json> m_commission;
};

} // namespace sim
