#include "common/zuvi_http_overrides.h"

#include "common/http_environment.h"

#include <QNetworkProxy>

namespace kestivo {

namespace {
const QString kDirect = QStringLiteral("DIRECT");
const QString kProxyPrefix = QStringLiteral("PROXY localhost:");
} // namespace

QString ZuviHttpOverrides::handleFindProxy(const QUrl& uri)
{
    if (uri.host() == u"127.0.0.1")
        return kDirect;
    const auto& environment = HttpEnvironment::current();
    if (!environment.isConnected || !environment.isConnected() || !environment.mixedPort)
        return kDirect;
    return kProxyPrefix + QString::number(environment.mixedPort());
}

QList<QNetworkProxy> ZuviHttpOverrides::proxiesForAnswer(const QString& answer)
{
    bool ok = false;
    const auto port = answer.startsWith(kProxyPrefix) ? answer.mid(kProxyPrefix.size()).toUShort(&ok) : 0;
    if (!ok)
        return { QNetworkProxy(QNetworkProxy::NoProxy) };
    return { QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("localhost"), port) };
}

void ZuviHttpOverrides::install()
{
    QNetworkProxyFactory::setApplicationProxyFactory(new ZuviHttpOverrides());
}

HttpClient* ZuviHttpOverrides::createHttpClient(QObject* parent)
{
    auto* client = new HttpClient(parent);
    // A factory of the client's own: the application-wide lookup sends every
    // "localhost" request direct before any factory is asked.
    client->setProxyFactory(new ZuviHttpOverrides());
    applyInsecureTlsIfAllowed(*client);
    return client;
}

QList<QNetworkProxy> ZuviHttpOverrides::queryProxy(const QNetworkProxyQuery& query)
{
    // Only HTTP requests follow the rule; plain sockets (the core's controller,
    // local services) keep connecting directly.
    if (query.queryType() != QNetworkProxyQuery::UrlRequest)
        return { QNetworkProxy(QNetworkProxy::NoProxy) };
    return proxiesForAnswer(handleFindProxy(query.url()));
}

} // namespace kestivo
