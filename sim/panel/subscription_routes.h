#pragma once

// The subscription download, one body per token, each settable so tests can
// play a provider whose content changes, turns bad or fails:
//
//   GET <api prefix>/client/subscribe?token=T
//
// answers the token's body (YAML) with a "subscription-userinfo" header, or
// the token's failure status. An account's current token that nothing set
// answers the "nodes" preset (the address the panel hands out works as it
// is); any other token gets 403. As a real panel does, the header of an
// account's token carries the account's figures at the time of the download
// (its traffic, allowance and expiry, which /_sim/account changes); a
// userInfo set here takes their place.
//
//   POST /_sim/subscription {"token": T, "body": text | "preset": name,
//                            "failStatus": n, "failBody": text, "delayMs": n,
//                            "userInfo": text, "fileName": text,
//                            "encryptKey": text, "wrapData": bool}
//
// sets the token's answer. Presets: "nodes" (two nodes), "changed" (three
// nodes), "core-rejected" (parses, but the core refuses it: a group defined
// twice), "no-nodes" (groups only), "share-links" (a base64 list of share
// links, as generic subscriptions answer). A failStatus of 0 clears a
// failure; failBody replaces the failure's page (an empty text answers an
// empty body). With an encryptKey, a request whose "flag" is "zuvi" gets the
// provider's encrypted form (base64 of the base64 body XORed with the key),
// inside {"data": …} when wrapData is set; fileName adds a
// Content-Disposition header.
//
//   GET /_sim/subscription?token=T
//
// tells how many downloads the token has had.

#include "config_document_routes.h"
#include "panel_accounts.h"

#include <QHash>
#include <QHttpServerRequest>

#include <functional>
#include <optional>

namespace sim {

struct SubscriptionFeed {
    QByteArray body;
    /// None: the account's figures, or for a token of no account 10 GB that never expire.
    std::optional<QByteArray> userInfo;
    int failStatus = 0;
    std::optional<QByteArray> failBody;
    int delayMs = 0;
    int downloads = 0;
    QByteArray fileName;
    QByteArray encryptKey;
    bool wrapData = false;
    /// Made for an account's token on its first download, not set by a test.
    bool accountDefault = false;
};

class SubscriptionRoutes {
public:
    /// subscriber: the account whose subscription address carries the token now.
    SubscriptionRoutes(QString apiPrefix, std::function<std::optional<Account>(const QString& token)> subscriber);

    std::optional<DocumentAnswer> serve(const QHttpServerRequest& request);
    /// Control routes under "/_sim/"; none for another path.
    std::optional<PanelReply> control(const QString& path, const QHttpServerRequest& request);

    /// The body of a preset; none for an unknown name.
    static std::optional<QByteArray> preset(const QString& name);
    /// The "subscription-userinfo" header a panel sends for the account.
    static QByteArray userInfoOf(const Account& account);

private:
    QString m_apiPrefix;
    std::function<std::optional<Account>(const QString& token)> m_subscriber;
    QHash<QString, SubscriptionFeed> m_feeds;
};

} // namespace sim
