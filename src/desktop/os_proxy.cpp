/*
 * Reads the proxy setting's text into entries and judges them against our own addresses. Ownership
 * and scheme selection both go through servers(), so they see the same list, whether it was given
 * or parsed. Addresses are compared as exact strings.
 */
#include "desktop/os_proxy.h"

#include <QRegularExpression>

namespace kestivo {

std::optional<int> OsProxy::port() const
{
    return osProxyPort(server);
}

QList<OsProxyEntry> OsProxy::servers() const
{
    if (!entries.isEmpty())
        return entries;
    // "http=a:80; b:81" gives ("http", "a:80") and ("", "b:81"); blank parts are skipped.
    QList<OsProxyEntry> parsed;
    for (const QString& part : server.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString item = part.trimmed();
        if (item.isEmpty())
            continue;
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        if (equals < 0)
            parsed.append({ QString(), item });
        else
            parsed.append({ item.left(equals).trimmed(), item.mid(equals + 1).trimmed() });
    }
    return parsed;
}

ProxyOwnership desktopProxyOwnership(const std::optional<OsProxy>& os, const QStringList& ourAddresses)
{
    // Tested before the unreadable case: without an address of ours, even an unreadable setting is
    // not ours.
    if (ourAddresses.isEmpty())
        return ProxyOwnership::notOurs;
    if (!os)
        return ProxyOwnership::ours;
    if (!os->enabled)
        return ProxyOwnership::notOurs;
    bool anyOurs = false;
    bool anyOther = false;
    for (const OsProxyEntry& entry : os->servers()) {
        if (ourAddresses.contains(entry.address))
            anyOurs = true;
        else
            anyOther = true;
    }
    // Also the result when the setting names no server at all.
    if (!anyOurs)
        return ProxyOwnership::notOurs;
    return anyOther ? ProxyOwnership::oursBeside : ProxyOwnership::ours;
}

QStringList schemesOf(const OsProxy& os, const QStringList& ourAddresses)
{
    QStringList schemes;
    for (const OsProxyEntry& entry : os.servers()) {
        if (ourAddresses.contains(entry.address))
            schemes.append(entry.scheme);
    }
    return schemes;
}

std::optional<int> osProxyPort(const QString& server)
{
    // The run of digits must end within five: "a:8080;b:81" gives 8080, "a:123456" gives none.
    static const QRegularExpression pattern(QStringLiteral(R"(:([0-9]{2,5})(?:[^0-9]|$))"));
    const auto match = pattern.match(server);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

bool isForeignOsProxy(const OsProxy& os, int ourPort)
{
    if (!os.enabled)
        return false;
    // The host must follow the start or a separator, and end at ":" or the end of the text:
    // "http=localhost:80" matches, "mylocalhost:80" does not.
    static const QRegularExpression loopback(QStringLiteral(R"((^|[=/\s;])(127\.0\.0\.1|localhost|\[::1\])(:|$))"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (!loopback.match(os.server).hasMatch())
        return false;
    const auto port = osProxyPort(os.server);
    // A loopback proxy without a readable port is not reported as foreign.
    return port && *port != ourPort;
}

} // namespace kestivo
