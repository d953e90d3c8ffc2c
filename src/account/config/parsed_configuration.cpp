/*
 * Builds the metadata record from optional JSON and answers the queries on the parsed records and
 * the services over them. Current-provider lookups go through currentProviderPanels, so firstUrl
 * and the panel service's summary see the same list. The toString methods give short summaries,
 * mostly counts.
 */
#include "account/config/parsed_configuration.h"

#include "account/config/document_fields.h"

namespace kestivo::account {

ConfigMetadata ConfigMetadata::fromJson(const std::optional<Json>& object)
{
    ConfigMetadata metadata;
    // The present time stands in when the object, its lastUpdated text or a parsable date is
    // missing; only a successful parse below replaces it.
    metadata.lastUpdated = DateTime::now();
    if (!object)
        return metadata;
    for (const auto& source : fields::list(*object, "sources")) {
        if (!source.is_string())
            fields::wrongType("metadata.sources", "a list of texts");
        metadata.sources << source.get<QString>();
    }
    if (const auto when = fields::optionalText(*object, "lastUpdated")) {
        if (const auto parsed = DateTime::parse(*when))
            metadata.lastUpdated = *parsed;
    }
    metadata.version = fields::text(*object, "version", QStringLiteral("1.0.0"));
    metadata.statistics = fields::optionalObject(*object, "statistics").value_or(Json::object());
    return metadata;
}

QList<ConfigEntry> PanelConfiguration::currentProviderPanels() const
{
    return panels.value(currentProvider);
}

std::optional<QString> PanelConfiguration::firstUrl() const
{
    const auto current = currentProviderPanels();
    // first() needs a non-empty list, so a provider without entries gives no URL.
    if (current.isEmpty())
        return std::nullopt;
    return current.first().url;
}

QList<ConfigEntry> PanelConfiguration::getAll() const
{
    // Joins the providers' lists in the map's iteration order; an entry listed under two providers
    // appears twice.
    QList<ConfigEntry> all;
    for (const auto& [kind, entries] : panels)
        all << entries;
    return all;
}

QString PanelConfiguration::toString() const
{
    return QStringLiteral("PanelConfiguration(currentProvider: %1, providers: %2)")
        .arg(currentProvider, availableProviders().join(QStringLiteral(", ")));
}

QString ParsedConfiguration::toString() const
{
    // An update without a minimum version prints "null", while no update at all prints "none"; a
    // missing subscription counts 0, the same as one without URLs.
    return QStringLiteral("ParsedConfiguration(panels: %1, proxies: %2, ws: %3, update: %4, subscription: %5)")
        .arg(panels.toString())
        .arg(proxy.size())
        .arg(ws.size())
        .arg(update ? update->minVersion.value_or(QStringLiteral("null")) : QStringLiteral("none"))
        .arg(subscription ? subscription->urls.size() : 0);
}

QString PanelService::toString() const
{
    return QStringLiteral("PanelService(provider: %1, panels: %2)")
        .arg(m_panels.currentProvider)
        .arg(m_panels.currentProviderPanels().size());
}

QStringList ProxyService::getAvailableProtocols() const
{
    // Keeps first-appearance order: entries with protocols http, socks, http give http, socks.
    QStringList protocols;
    for (const auto& proxy : m_proxies) {
        if (!protocols.contains(proxy.protocol))
            protocols << proxy.protocol;
    }
    return protocols;
}

QString ProxyService::toString() const
{
    return QStringLiteral("ProxyService(proxies: %1, protocols: %2)")
        .arg(m_proxies.size())
        .arg(getAvailableProtocols().join(QStringLiteral(", ")));
}

QList<WebSocketInfo> WebSocketService::getSecureWebSockets() const
{
    QList<WebSocketInfo> result;
    for (const auto& socket : m_sockets) {
        if (socket.isSecure())
            result << socket;
    }
    return result;
}

// Exact complement of getSecureWebSockets: both ask isSecure, so each socket lands in one of the
// two lists and toString's two counts add up to its total.
QList<WebSocketInfo> WebSocketService::getInsecureWebSockets() const
{
    QList<WebSocketInfo> result;
    for (const auto& socket : m_sockets) {
        if (!socket.isSecure())
            result << socket;
    }
    return result;
}

QString WebSocketService::toString() const
{
    return QStringLiteral("WebSocketService(webSockets: %1, secure: %2, insecure: %3)")
        .arg(m_sockets.size())
        .arg(getSecureWebSockets().size())
        .arg(getInsecureWebSockets().size());
}

} // namespace kestivo::account
