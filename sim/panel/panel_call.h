#pragma once

// One request to a panel route as the route families see it, and the
// interface every family of routes implements.

#include "panel_reply.h"

#include <QString>
#include <QUrlQuery>

#include <optional>

namespace sim {

struct PanelCall {
    PanelKind kind = PanelKind::v2board;
    /// Below the API prefix, without the query.
    QString path;
    bool post = false;
    /// The JSON body; an empty object for GET.
    Json body = Json::object();
    QUrlQuery query;
    /// The query as it came, still encoded.
    QString rawQuery;
    QString peer;
    QString userAgent;
    /// The signed-in account, empty when the request carries no valid token.
    QString email;
    /// The session the request's token belongs to.
    QString sessionId;
    /// Where this panel serves subscription downloads: the origin the request
    /// came to, with the API prefix.
    QString subscribeBase;

    /// A query value, fully decoded.
    QString queryValue(const QString& name) const { return query.queryItemValue(name, QUrl::FullyDecoded); }
    bool is(const char* method, const char* route) const
    {
        return path == QLatin1String(route) && post == (qstrcmp(method, "POST") == 0);
    }
};

/// A text member of a body, empty when absent or not text.
QString textMember(const Json& body, const char* key);

class RouteFamily {
public:
    virtual ~RouteFamily() = default;
    /// The answer for a signed-in or public call, or nothing when the route is not this family's.
    virtual std::optional<PanelReply> handle(const PanelCall& call) = 0;
};

} // namespace sim
