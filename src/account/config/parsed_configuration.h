/*
 * Holds one parsed configuration as plain value records and wraps three of its parts in read-only
 * services. ParsedConfiguration gathers the panels, proxies, sockets and the optional sections,
 * and is shared through a pointer to const. Each service takes its part by value and offers only
 * const methods, so it works on its own copy, independent of the record it came from.
 */
#pragma once

// The records a validated remote configuration document becomes, and the thin
// services the accessor keeps over them.

#include "account/config/config_entry.h"
#include "account/config/subscription_info.h"
#include "account/config/update_rich_config.h"
#include "common/date_time.h"
#include "common/json.h"
#include "common/ordered_map.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace kestivo::account {

struct ConfigMetadata {
    QStringList sources;
    DateTime lastUpdated;
    QString version = QStringLiteral("1.0.0");
    Json statistics = Json::object();

    static ConfigMetadata fromJson(const std::optional<Json>& object);
};

struct PanelConfiguration {
    OrderedMap<QString, QList<ConfigEntry>> panels;
    // A key into panels; nothing here forces it to exist there, so firstUrl allows for an empty
    // list.
    QString currentProvider;

    QList<ConfigEntry> currentProviderPanels() const;
    std::optional<QString> firstUrl() const;
    QList<ConfigEntry> getAll() const;
    QStringList availableProviders() const { return panels.keys(); }
    QString toString() const;
};

struct ParsedConfiguration {
    QString panelType;
    PanelConfiguration panels;
    QList<ProxyInfo> proxy;
    QList<WebSocketInfo> ws;
    std::optional<UpdateRichConfig> update;
    std::optional<SubscriptionInfo> subscription;
    DateTime parsedAt;
    /// Identifies this parse, not the content: two parses of one document
    /// differ.
    QString sourceHash;
    ConfigMetadata metadata;

    QString toString() const;
};

using ParsedConfigurationPtr = std::shared_ptr<const ParsedConfiguration>;

class PanelService {
public:
    // Takes the records by value, so a caller can move them in without a copy.
    explicit PanelService(PanelConfiguration panels)
        : m_panels(std::move(panels))
    { }
    QList<ConfigEntry> getCurrentProviderPanels() const { return m_panels.currentProviderPanels(); }
    std::optional<QString> getFirstPanelUrl() const { return m_panels.firstUrl(); }
    QString toString() const;

private:
    PanelConfiguration m_panels;
};

class ProxyService {
public:
    explicit ProxyService(QList<ProxyInfo> proxies)
        : m_proxies(std::move(proxies))
    { }
    // Returns a QList by value; implicit sharing makes this a cheap copy until one side changes
    // it.
    QList<ProxyInfo> getAllProxies() const { return m_proxies; }
    QStringList getAvailableProtocols() const;
    QString toString() const;

private:
    QList<ProxyInfo> m_proxies;
};

class WebSocketService {
public:
    explicit WebSocketService(QList<WebSocketInfo> sockets)
        : m_sockets(std::move(sockets))
    { }
    // Built anew on each call by filtering m_sockets in order.
    QList<WebSocketInfo> getSecureWebSockets() const;
    QList<WebSocketInfo> getInsecureWebSockets() const;
    QString toString() const;

private:
    QList<WebSocketInfo> m_sockets;
};

} // namespace kestivo::account
