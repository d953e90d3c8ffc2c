#pragma once

// The stand-in panel's HTTP server: the panel routes under the API prefix,
// the behaviours a flaky panel shows (slow, 502, 429 or HTML pages from
// something in front of it, connections reset for all but one peer), the
// date header with an optional clock skew, and control routes under "/_sim/"
// that only this stand-in has.

#include "account_page_routes.h"
#include "auth_routes.h"
#include "config_document_routes.h"
#include "image_host_routes.h"
#include "panel_accounts.h"
#include "panel_state_file.h"
#include "subscription_routes.h"
#include "update_section_routes.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QSet>

namespace sim {

class OrderRoutes;
class SessionRoutes;

enum class PanelMode { ok, slow, badGateway, rateLimit, htmlError, unauthorized };

struct PanelBehaviour {
    PanelMode mode = PanelMode::ok;
    int delayMs = 3000;
    /// Connections from any other peer are reset (a blocked direct path).
    std::optional<QHostAddress> allowFrom;
    qint64 clockSkewSeconds = 0;
};

std::optional<PanelMode> panelModeFromName(const QString& name);

class PanelServer : public QAbstractHttpServer {
public:
    PanelServer(RouteOptions routes, PanelBehaviour behaviour, QString apiPrefix);

    /// Takes the accounts and sessions an earlier run left in the file and
    /// keeps the file up to date after every request from now on. A file
    /// that cannot be used is set aside and the run starts from the seeded
    /// accounts: then refusal says why. False when the file cannot be
    /// written.
    bool useStateFile(const QString& path, QString* refusal);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    void serve(const QHttpServerRequest& request, QTcpSocket* socket);
    PanelReply control(const QString& path, const QHttpServerRequest& request);
    PanelReply panel(const QString& path, const QHttpServerRequest& request);
    PanelReply route(const QString& path, const QHttpServerRequest& request);
    /// POST /_sim/account {"email": E, and any of "expired_at" (seconds or
    /// null), "plan_id" (null removes the plan), "transfer_enable", "upload",
    /// "download"}: renews, expires or drains the account.
    PanelReply changeAccount(const Json& change);
    void send(const QHttpServerRequest& request, QTcpSocket* socket, PanelReply reply, int delayMs);

    PanelAccounts m_accounts;
    std::optional<PanelStateFile> m_stateFile;
    /// The node list of "/user/server/fetch"; POST /_sim/nodes {"nodes": [...]}
    /// replaces it.
    Json m_nodes;
    /// The notices of "/user/notice/fetch", newest first; POST /_sim/notices
    /// {"notices": [...]} replaces them.
    Json m_notices;
    ConfigDocumentRoutes m_documents;
    UpdateSectionRoutes m_updateSection;
    ImageHostRoutes m_imageHost;
    std::vector<std::unique_ptr<RouteFamily>> m_public;
    std::vector<std::unique_ptr<RouteFamily>> m_signedIn;
    QHash<QString, PanelReply> m_stubs;
    QHash<QString, Json> m_lastRequests;
    /// Per route below the API prefix: answer delay, and requests seen.
    QHash<QString, int> m_pathDelays;
    QHash<QString, int> m_hits;
    /// Routes whose answers never arrive (POST /_sim/drop).
    QSet<QString> m_droppedReplies;
    /// Owned by m_signedIn; the settle control route reaches it.
    OrderRoutes* m_orders = nullptr;
    /// Owned by m_signedIn; its control routes seed sessions.
    SessionRoutes* m_sessions = nullptr;
    PanelBehaviour m_behaviour;
    AccountPageSwitches m_switches;
    QString m_apiPrefix;
    PanelKind m_kind;
    SubscriptionRoutes m_subscriptions;
    int m_panelRequests = 0;
};

} // namespace sim
