/*
 * Checks configuration input against a fixed set of accepted values and derives providers from
 * proxy lists. Text and document problems are thrown as ConfigError, while a bad patch is reported
 * by a false return. The functions share only the type tables and the small value checks above
 * them, and keep no state between calls.
 */
#include "upstream_core.h"

#include "config_document.h"
#include "core_log.h"

#include <QSet>

namespace kestivo::zuvicore {

namespace {

const QSet<QString>& proxyTypes()
{
    static const QSet<QString> types {
        QStringLiteral("ss"),       QStringLiteral("ssr"),       QStringLiteral("socks5"),    QStringLiteral("http"),
        QStringLiteral("vmess"),    QStringLiteral("vless"),     QStringLiteral("snell"),     QStringLiteral("trojan"),
        QStringLiteral("hysteria"), QStringLiteral("hysteria2"), QStringLiteral("wireguard"), QStringLiteral("tuic"),
        QStringLiteral("direct"),   QStringLiteral("dns"),       QStringLiteral("reject"),    QStringLiteral("ssh"),
        QStringLiteral("mieru"),    QStringLiteral("anytls")
    };
    return types;
}

const QSet<QString>& groupTypes()
{
    static const QSet<QString> types { QStringLiteral("select"), QStringLiteral("url-test"), QStringLiteral("fallback"),
                                       QStringLiteral("load-balance"), QStringLiteral("relay") };
    return types;
}

// The test works on single UTF-16 units. Surrogate halves pass, so characters beyond the basic
// plane are accepted. Below 0x20 only tab, line feed and carriage return are allowed, and between
// 0x7F and 0x9F only 0x85.
bool isPrintable(char16_t c)
{
    if (c < 0x20)
        return c == 0x09 || c == 0x0A || c == 0x0D;
    if (c >= 0x7F && c <= 0x9F)
        return c == 0x85;
    return c != 0xFFFE && c != 0xFFFF;
}

bool isStack(const Json& value)
{
    // Letter case is ignored, so "gVisor" is accepted.
    const QString stack = textOf(value).toLower();
    return value.is_string()
        && (stack == QLatin1String("gvisor") || stack == QLatin1String("system") || stack == QLatin1String("mixed"));
}

bool isPort(const Json& value)
{
    // Port 0 is valid. A quoted "80" or a fractional number is refused.
    return value.is_number_integer() && value.get<qint64>() >= 0 && value.get<qint64>() <= 65535;
}

// Drops the null values: the schema's decoder leaves such a key unset.
void dropNulls(Json& object)
{
    // erase() returns the next valid iterator, so the loop advances by itself only when it keeps
    // an entry.
    for (auto it = object.begin(); it != object.end();)
        it = it->is_null() ? object.erase(it) : std::next(it);
}

} // namespace

Json CompatibleProvider::toJson(const Json& proxyList) const
{
    return Json { { "name", toStd(name) },  { "type", "Proxy" },           { "vehicleType", "Compatible" },
                  { "proxies", proxyList }, { "testUrl", toStd(testUrl) }, { "expectedStatus", "*" } };
}

void UpstreamCore::checkText(const QByteArray& text)
{
    // Malformed UTF-8 turns into U+FFFD here and is left to the YAML reading.
    const QString decoded = QString::fromUtf8(text);
    for (const QChar c : decoded)
        if (!isPrintable(c.unicode()))
            throw ConfigError(QStringLiteral("Parse config error: yaml: control characters are not allowed"));
}

void UpstreamCore::checkDocument(const Json& document)
{
    // The stack is read with the rest of the document, whether TUN is on
    // or not.
    const Json tun = mapAt(document, "tun");
    // A stack that is null counts as unset and passes.
    if (tun.contains("stack") && !tun["stack"].is_null() && !isStack(tun["stack"]))
        throw ConfigError(QStringLiteral("Parse config error: invalid tun stack"));
    // The index starts at 0 and also counts entries that are not objects, so the message gives the
    // real position in the list. Such entries are not judged here, but an object without a type is
    // refused.
    int index = 0;
    for (const Json& proxy : listAt(document, "proxies")) {
        const QString type = textAt(proxy, "type");
        if (proxy.is_object() && !proxyTypes().contains(type.toLower()))
            throw ConfigError(QStringLiteral("proxy %1: unsupport proxy type: %2").arg(index).arg(type));
        ++index;
    }
    index = 0;
    for (const Json& group : listAt(document, "proxy-groups")) {
        const QString type = textAt(group, "type");
        if (group.is_object() && !groupTypes().contains(type.toLower()))
            throw ConfigError(
                QStringLiteral("Parse config error: proxy group[%1]: unsupported type: %2").arg(index).arg(type));
        ++index;
    }
}

bool UpstreamCore::decodePatch(Json& changes)
{
    // The changes are edited in place, even if a later check returns false. These keys are removed
    // before any check, so their values cannot make the patch fail.
    for (const char* key : { "find-process-mode", "keep-alive-interval", "unified-delay" })
        changes.erase(key);
    // This has to precede the type checks: a null "ipv6" is not a boolean and would otherwise fail
    // the patch instead of being ignored.
    dropNulls(changes);
    for (const char* key : { "allow-lan", "ipv6", "tcp-concurrent" })
        if (changes.contains(key) && !changes[key].is_boolean())
            return false;
    for (const char* key : { "port", "socks-port", "redir-port", "tproxy-port", "mixed-port" })
        if (changes.contains(key) && !isPort(changes[key]))
            return false;
    for (const char* key : { "bind-address", "interface-name" })
        if (changes.contains(key) && !changes[key].is_string())
            return false;
    // The mode is compared in lower case, but the stored value keeps its spelling.
    if (changes.contains("mode")) {
        const QString mode = textAt(changes, "mode").toLower();
        if (!changes["mode"].is_string()
            || !(mode == QLatin1String("rule") || mode == QLatin1String("global") || mode == QLatin1String("direct")))
            return false;
    }
    if (changes.contains("log-level")
        && (!changes["log-level"].is_string() || !logLevelFromName(textAt(changes, "log-level"))))
        return false;
    // A null "tun" was dropped above and ends here as a patch without one.
    if (!changes.contains("tun"))
        return true;
    Json& tun = changes["tun"];
    if (!tun.is_object())
        return false;
    // tun is a reference, so the nulls disappear from the caller's changes too.
    dropNulls(tun);
    if (tun.contains("enable") && !tun["enable"].is_boolean())
        return false;
    return !tun.contains("stack") || isStack(tun["stack"]);
}

QList<CompatibleProvider> UpstreamCore::compatibleProviders(const Json& proxies, const Json& groups)
{
    QList<CompatibleProvider> providers;
    // The default provider comes first and is present even when there are no proxies. Its test
    // address stays empty.
    CompatibleProvider all;
    all.name = QLatin1String(defaultProvider);
    for (const Json& proxy : proxies.is_array() ? proxies : Json::array())
        all.members << textAt(proxy, "name");
    providers.append(all);
    for (const Json& group : groups.is_array() ? groups : Json::array()) {
        CompatibleProvider listed;
        listed.name = textAt(group, "name");
        listed.testUrl = textAt(group, "url");
        for (const Json& member : listAt(group, "proxies"))
            listed.members << textOf(member);
        // Only members named under "proxies" count, so a group filled solely from providers gets
        // no entry.
        if (!listed.members.isEmpty())
            providers.append(listed);
    }
    return providers;
}

} // namespace kestivo::zuvicore
