#pragma once

// The subscription download, one body per token, each settable so tests can
// play a provider whose content changes, turns bad or fails:
//
//   GET <api prefix>/client/subscribe?token=T
//
// answers the token's body (YAML) with a "subscription-userinfo" header, or
// the token's failure status; an unknown token gets 403.
//
//   POST /_sim/subscription {"token": T, "body": text | "preset": name,
//                            "failStatus": n, "delayMs": n, "userInfo": text}
//
// sets the token's answer. Presets: "nodes" (two nodes), "changed" (three
// nodes), "core-rejected" (parses, but the core refuses it: a group defined
// twice), "no-nodes" (groups only). A failStatus of 0 clears a failure.
//
//   GET /_sim/subscription?token=T
//
// tells how many downloads the token has had.

#include "config_document_routes.h"

#include <QHash>
#include <QHttpServerRequest>

#include <optional>

namespace sim {

struct SubscriptionFeed {
    QByteArray body;
    QByteArray userInfo = "upload=0; download=0; total=10737418240; expire=0";
    int failStatus = 0;
    int delayMs = 0;
    int downloads = 0;
};

class SubscriptionRoutes {
public:
    explicit SubscriptionRoutes(QString apiPrefix);

    std::optional<DocumentAnswer> serve(const QHttpServerRequest& request);
    /// Control routes under "/_sim/"; none for another path.
    std::optional<PanelReply> control(const QString& path, const QHttpServerRequest& request);

    /// The body of a preset; none for an unknown name.
    static std::optional<QByteArray> preset(const QString& name);

private:
    QString m_apiPrefix;
    QHash<QString, SubscriptionFeed> m_feeds;
};

} // namespace sim
