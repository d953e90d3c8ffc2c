/*
 * Turns JSON items of the remote configuration into typed entries and gives the entries a one-line
 * text with the address masked. A shared helper fills address, description and metadata first,
 * then the proxy and web socket readers add their own fields. Recommended apps take a separate
 * path, where an unusable item comes back as none so that a caller can skip it.
 */
#include "account/config/config_entry.h"

#include "account/config/document_fields.h"
#include "common/log/log_sanitizer.h"

#include <QHashFunctions>
#include <QMap>

namespace kestivo::account {

namespace {

// Takes the base by reference, so ProxyInfo and WebSocketInfo can pass themselves and have their
// shared part filled in place.
void readEntry(ConfigEntry& entry, const Json& item)
{
    fields::requireObject(item, "entry");
    entry.url = fields::text(item, "url");
    entry.description = fields::text(item, "description");
    entry.metadata = fields::optionalObject(item, "metadata");
}

} // namespace

ConfigEntry ConfigEntry::fromJson(const Json& item)
{
    ConfigEntry entry;
    readEntry(entry, item);
    return entry;
}

QString ConfigEntry::toString() const
{
    // The two-argument arg() fills both markers in one pass, so a "%2" inside the address is not
    // replaced by the description.
    return QStringLiteral("ConfigEntry(url: %1, description: %2)").arg(maskUrl(url), description);
}

// Uses only the two fields that operator== compares, so equal entries hash alike; mixing in
// metadata would break that for entries that differ only there.
size_t qHash(const ConfigEntry& entry, size_t seed)
{
    return qHash(entry.url, seed) ^ qHash(entry.description, seed);
}

ProxyInfo ProxyInfo::fromJson(const Json& item)
{
    ProxyInfo proxy;
    readEntry(proxy, item);
    proxy.protocol = fields::text(item, "protocol", QStringLiteral("http"));
    proxy.username = fields::optionalText(item, "username");
    proxy.password = fields::optionalText(item, "password");
    proxy.host = fields::optionalText(item, "host");
    if (const auto port = fields::optionalInt(item, "port"))
        proxy.port = int(*port);
    proxy.region = fields::optionalText(item, "region");
    return proxy;
}

QString ProxyInfo::toString() const
{
    return QStringLiteral("ProxyInfo(url: %1, protocol: %2, host: %3, port: %4)")
        .arg(maskUrl(url), protocol, host ? maskDomain(*host) : QStringLiteral("null"),
             port ? QString::number(*port) : QStringLiteral("null"));
}

WebSocketInfo WebSocketInfo::fromJson(const Json& item)
{
    WebSocketInfo socket;
    readEntry(socket, item);
    if (const auto headers = fields::optionalObject(item, "headers")) {
        QMap<QString, QString> map;
        for (auto it = headers->begin(); it != headers->end(); ++it) {
            if (!it.value().is_string())
                fields::wrongType("headers", "an object of texts");
            map.insert(QString::fromStdString(it.key()), it.value().get<QString>());
        }
        socket.headers = map;
    }
    socket.timeoutMs = fields::optionalInt(item, "timeout");
    socket.region = fields::optionalText(item, "region");
    // A socket entry that does not mention supportsPing counts as supporting it.
    socket.supportsPing = fields::optionalBool(item, "supportsPing").value_or(true);
    return socket;
}

QString WebSocketInfo::protocol() const
{
    return isSecure() ? QStringLiteral("wss") : QStringLiteral("ws");
}

bool WebSocketInfo::isSecure() const
{
    return url.startsWith(QLatin1String("wss://"));
}

QString WebSocketInfo::toString() const
{
    return QStringLiteral("WebSocketInfo(url: %1, protocol: %2, region: %3)")
        .arg(maskUrl(url), protocol(), region.value_or(QStringLiteral("null")));
}

std::optional<RecommendApp> RecommendApp::fromJson(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    // Trimming comes before the emptiness test, so a name of blanks counts as missing. An empty
    // logo is accepted.
    RecommendApp app { fields::text(value, "name").trimmed(), fields::text(value, "logo").trimmed(),
                       fields::text(value, "url").trimmed() };
    if (app.name.isEmpty() || app.url.isEmpty())
        return std::nullopt;
    return app;
}

} // namespace kestivo::account
