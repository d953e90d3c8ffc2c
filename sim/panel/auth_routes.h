#pragma once

// The passport routes (sign-in, registration, e-mail code, reset, mailed
// link), for both panel kinds.

#include "panel_accounts.h"
#include "panel_call.h"

#include <optional>

namespace sim {

struct RouteOptions {
    PanelKind kind = PanelKind::v2board;
    bool mailLink = true;
    /// Mailed link codes shaped as real panels make them (32 hexadecimal
    /// digits, which a pasted link carries as they are) rather than with a
    /// blank, a plus and a slash that only survive a well-encoded query.
    bool hexMailLinkCodes = false;
};

class AuthRoutes : public RouteFamily {
public:
    AuthRoutes(PanelAccounts& accounts, RouteOptions options)
        : m_accounts(accounts)
        , m_options(options)
    { }

    std::optional<PanelReply> handle(const PanelCall& call) override;

private:
    PanelReply login(const PanelCall& call);
    PanelReply registerAccount(const PanelCall& call);
    PanelReply sendEmailVerify(const Json& body);
    PanelReply forget(const Json& body);
    PanelReply loginWithMailLink(const Json& body);
    PanelReply token2Login(const PanelCall& call, const QString& code);
    Json sessionData(const QString& email, const PanelCall& call);

    PanelAccounts& m_accounts;
    RouteOptions m_options;
};

} // namespace sim
