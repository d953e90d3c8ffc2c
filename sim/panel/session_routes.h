#pragma once

// The signed-in devices a test sets up: control routes that list and seed
// an account's sessions (browser user agents, the client's own label, any
// times), mark a seeded session whose removal the panel refuses, report when
// each removal arrived (to see how many run at once), and switch the
// online-device count of the subscription answer on and off. Stock panels
// send no count, so it is off until a test turns it on.
//
//   GET  /_sim/sessions?email=E        -> {"sessions": [{id, ip, ua, login_at, last_used_at}]}
//   POST /_sim/sessions {"email": E, "clear": true, "keep": [ids],
//        "sessions": [{"ip", "ua", "login_at", "last_used_at", "refuse_removal"}]}
//                                       -> {"ids": [...]} (clear drops every session not kept)
//   GET  /_sim/removals[?clear=1]       -> {"arrivals_ms": [...]}
//   GET  /_sim/online?email=E&count=N[&limit=M]  (count=-1: no count)

#include "panel_accounts.h"
#include "panel_call.h"

#include <QElapsedTimer>
#include <QHttpServerRequest>
#include <QList>
#include <QSet>

namespace sim {

class SessionRoutes : public RouteFamily {
public:
    /// At most this many sessions are seeded by one request.
    static constexpr qsizetype kMaxSeeded = 100;

    SessionRoutes(PanelAccounts& accounts, PanelKind kind);

    /// Refused removals; every other call goes on to the user routes.
    std::optional<PanelReply> handle(const PanelCall& call) override;
    /// The answer of a control route of this family, or nothing.
    std::optional<PanelReply> control(const QString& path, const QHttpServerRequest& request);

private:
    PanelReply list(const QString& email) const;
    PanelReply seed(const Json& change);
    PanelReply online(const QUrlQuery& query);

    PanelAccounts& m_accounts;
    PanelKind m_kind;
    QSet<QString> m_refused;
    QList<qint64> m_arrivals;
    QElapsedTimer m_clock;
};

} // namespace sim
