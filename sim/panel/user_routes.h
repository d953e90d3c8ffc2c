#pragma once

// The signed-in account's routes: its record and reminders, the subscription
// and its link reset, the web dashboard link, sessions, daily check-in and the
// node list. V2Board panels list sessions as a map keyed by session, XBoard
// panels as a list of access tokens.

#include "panel_accounts.h"
#include "panel_call.h"

namespace sim {

class UserRoutes : public RouteFamily {
public:
    UserRoutes(PanelAccounts& accounts, PanelKind kind, const Json& nodes)
        : m_accounts(accounts)
        , m_kind(kind)
        , m_nodes(nodes)
    { }

    /// The node list served until a test changes it.
    static Json defaultNodes();

    std::optional<PanelReply> handle(const PanelCall& call) override;

private:
    PanelReply info(const Account& account);
    PanelReply update(Account& account, const Json& body);
    PanelReply subscription(const PanelCall& call, const Account& account);
    PanelReply sessions(const PanelCall& call);
    PanelReply serverFetch();

    PanelAccounts& m_accounts;
    PanelKind m_kind;
    const Json& m_nodes;
};

} // namespace sim
