/*
 * Builds request targets by placing encoded names into fixed path patterns; the functions share no
 * state.
 */
#include "core/mihomo/core_paths.h"

#include <QUrl>

namespace kestivo::core_paths {

QString encodeComponent(const QString& text)
{
    // "a/b c" becomes "a%2Fb%20c"; the result is pure ASCII, so fromLatin1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString proxy(const QString& group)
{
    return QStringLiteral("/proxies/") + encodeComponent(group);
}

QString proxyDelay(const QString& name, const QString& url, int timeoutMs)
{
    // One arg() call with all values fills the markers in a single pass. Chained calls would take
    // the "%2" in an encoded name such as "a%2Fb" for the url marker.
    return QStringLiteral("/proxies/%1/delay?url=%2&timeout=%3")
        .arg(encodeComponent(name), encodeComponent(url), QString::number(timeoutMs));
}

QString provider(const QString& name)
{
    return QStringLiteral("/providers/proxies/") + encodeComponent(name);
}

QString providerHealthCheck(const QString& name)
{
    return provider(name) + QStringLiteral("/healthcheck");
}

QString connection(const QString& id)
{
    return QStringLiteral("/connections/") + encodeComponent(id);
}

QString dnsQuery(const QString& name, const QString& type)
{
    return QStringLiteral("/dns/query?name=%1&type=%2").arg(encodeComponent(name), encodeComponent(type));
}

QString groupWeights(const QString& name)
{
    return QStringLiteral("/group/%1/weights").arg(encodeComponent(name));
}

} // namespace kestivo::core_paths
