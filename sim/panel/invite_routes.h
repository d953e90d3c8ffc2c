#pragma once

// Invite codes, commission history, withdrawal and transfer to the balance.
// V2Board panels send five statistics [invitees, commission total, pending,
// rate, available]; XBoard panels send four, without the total.

#include "panel_accounts.h"
#include "panel_call.h"

#include <QHash>
#include <QList>

namespace sim {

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

    PanelAccounts& m_accounts;
    PanelKind m_kind;
    /// Codes by owner, newest first.
    QHash<QString, QList<QString>> m_codes;
    QHash<QString, Json> m_commission;
};

} // namespace sim
