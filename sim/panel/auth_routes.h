#pragma once

// The passport routes (sign-in, registration, e-mail code, reset, mailed
// link) and the signed-in routes built so far, for both panel kinds.

#include "panel_accounts.h"
#include "panel_reply.h"

#include <QHttpServerRequest>

#include <optional>

namespace sim {

struct RouteOptions {
    PanelKind kind = PanelKind::v2board;
    bool mailLink = true;
};

class AuthRoutes {
public:
    AuthRoutes(PanelAccounts& accounts, RouteOptions options)
        : m_accounts(accounts)
        , m_options(options)
    { }

    /// The answer for a panel path below the API prefix, or nothing when unknown.
    std::optional<PanelReply> handle(const QString& path, const QHttpServerRequest& request);

private:
    PanelReply login(const Json& body);
    PanelReply registerAccount(const Json& body);
    PanelReply sendEmailVerify(const Json& body);
    PanelReply forget(const Json& body);
    PanelReply loginWithMailLink(const Json& body);
    PanelReply token2Login(const QString& code);
    PanelReply userInfo(const QString& email);
    PanelReply serverFetch();
    std::optional<QString> signedIn(const QHttpServerRequest& request) const;
    Json sessionData(const QString& email);

    PanelAccounts& m_accounts;
    RouteOptions m_options;
};

} // namespace sim
