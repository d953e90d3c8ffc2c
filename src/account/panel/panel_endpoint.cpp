/*
 * Reduces a panel URL to a text key, so that two addresses are the same endpoint when their keys
 * are equal. The list functions and resolveRebuildDomain() compare through panelEndpointKey(),
 * never by raw text. normalizePanelUrl() stands apart and only readies an address for use.
 */
#include "account/panel/panel_endpoint.h"

#include <QUrl>

namespace kestivo::account {

QString panelEndpointKey(const QString& url)
{
    QString text = url.trimmed();
    if (!text.contains(QLatin1String("://")))
        text.prepend(QStringLiteral("https://"));
    const QUrl parsed(text, QUrl::StrictMode);
    // Text that does not parse is still comparable, by its trimmed lower-case form, but without
    // the host and port rules below.
    if (!parsed.isValid() || parsed.host().isEmpty())
        return url.trimmed().toLower();
    QString host = parsed.host().toLower();
    if (host.endsWith(u'.'))
        host.chop(1);
    if (host.contains(u':'))
        host = u'[' + host + u']';
    const int port = parsed.port();
    // A scheme other than http is treated like https: http at port 80 drops the port, while http
    // at 443 keeps ":443".
    const int defaultPort = parsed.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ? 80 : 443;
    if (port >= 0 && port != defaultPort)
        host += u':' + QString::number(port);
    return host;
}

bool panelListContains(const QStringList& list, const QString& url)
{
    const QString key = panelEndpointKey(url);
    for (const auto& entry : list) {
        if (panelEndpointKey(entry) == key)
            return true;
    }
    return false;
}

bool panelListAllows(const QStringList& list, const QString& url)
{
    return list.isEmpty() || panelListContains(list, url);
}

QString resolveRebuildDomain(const QString& current, const QStringList& panelList, const QStringList& reachable)
{
    if (panelList.isEmpty() || panelListContains(panelList, current))
        return current;
    for (const auto& candidate : reachable) {
        if (panelListContains(panelList, candidate))
            return candidate;
    }
    return current;
}

QString normalizePanelUrl(const QString& url)
{
    const QString text = url.trimmed();
    if (text.startsWith(QLatin1String("https://")) || text.startsWith(QLatin1String("http://")))
        return text;
    return QStringLiteral("https://") + text;
}

} // namespace kestivo::account
