#pragma once

// The remote configuration's subscription section: the addresses subscriptions
// can be downloaded from, each with its endpoints, and how a user's token
// becomes a download address.

#include "account/config/config_entry.h"
#include "common/json.h"
#include "common/ordered_map.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestivo::account {

struct SubscriptionEndpoint {
    /// May hold the placeholder "{token}".
    QString path;
    bool requiresToken = false;
    QString method = QStringLiteral("GET");
    QString description;
    bool isEncrypt = false;

    static SubscriptionEndpoint fromJson(const Json& item);
    QString toString() const;
};

struct SubscriptionUrlInfo : ConfigEntry {
    bool supportEncrypt = false;
    OrderedMap<QString, SubscriptionEndpoint> endpoints;

    static SubscriptionUrlInfo fromJson(const Json& item);
    std::optional<SubscriptionEndpoint> normalEndpoint() const;
    std::optional<SubscriptionEndpoint> encryptEndpoint() const;
    /// The address for the token: the endpoint's path (token filled in) joined
    /// to the address with one "/", then the encrypted client's flag or
    /// "flag=meta". Without endpoints the address as it is.
    QString buildSubscriptionUrl(const QString& token, bool encrypted) const;
    QString toString() const;
};

struct SubscriptionInfo {
    QList<SubscriptionUrlInfo> urls;
    bool enableEncrypt = true;
    QString preferredEncryptVersion = QStringLiteral("v2");

    static SubscriptionInfo fromJson(const Json& object);
    std::optional<SubscriptionUrlInfo> firstEncryptUrl() const;
    QList<SubscriptionUrlInfo> encryptUrls() const;
    /// The caller's preference picks the entry; the section's switch picks
    /// the endpoint. None without entries.
    std::optional<QString> buildSubscriptionUrl(const QString& token, bool preferEncrypt) const;
    QString toString() const;
};

} // namespace kestivo::account
