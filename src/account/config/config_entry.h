#pragma once

// Entries of the remote configuration document: panel addresses, proxies, web
// sockets, recommended apps. Two entries are equal when their address and
// description are, whatever their kind and metadata.

#include "common/json.h"

#include <QMap>
#include <QString>

#include <optional>

namespace kestivo::account {

struct ConfigEntry {
    QString url;
    QString description;
    std::optional<Json> metadata;

    static ConfigEntry fromJson(const Json& item);
    QString toString() const;
    bool operator==(const ConfigEntry& other) const { return url == other.url && description == other.description; }
};

size_t qHash(const ConfigEntry& entry, size_t seed = 0);

struct ProxyInfo : ConfigEntry {
    QString protocol = QStringLiteral("http");
    std::optional<QString> username;
    std::optional<QString> password;
    std::optional<QString> host;
    std::optional<int> port;
    std::optional<QString> region;

    static ProxyInfo fromJson(const Json& item);
    /// Never shows the password.
    QString toString() const;
};

struct WebSocketInfo : ConfigEntry {
    std::optional<QMap<QString, QString>> headers;
    std::optional<qint64> timeoutMs;
    std::optional<QString> region;
    bool supportsPing = true;

    static WebSocketInfo fromJson(const Json& item);
    QString protocol() const;
    bool isSecure() const;
    QString toString() const;
};

struct RecommendApp {
    QString name;
    QString logo;
    QString url;

    /// None for an item that is not an object or lacks a name or address.
    /// Throws std::invalid_argument for a name, logo or address that is not
    /// text.
    static std::optional<RecommendApp> fromJson(const Json& value);
    bool operator==(const RecommendApp&) const = default;
};

} // namespace kestivo::account
