#pragma once

// The process-wide rule for the application's own HTTP traffic: while the
// core runs, requests leave through its local mixed port; loopback requests to
// 127.0.0.1 and everything while disconnected go direct. The rule is asked
// for every request, so a connect or disconnect applies from the next one on.

#include "common/http_client.h"

#include <QNetworkProxyFactory>
#include <QUrl>

namespace kestivo {

class ZuviHttpOverrides : public QNetworkProxyFactory {
public:
    /// "DIRECT", or "PROXY localhost:<mixed port>".
    static QString handleFindProxy(const QUrl& uri);
    /// The proxy list of a find-proxy answer.
    static QList<QNetworkProxy> proxiesForAnswer(const QString& answer);

    /// Makes the rule the application's proxy factory, so every client without
    /// a proxy of its own follows it (Qt itself sends "localhost" direct there).
    static void install();
    /// A client that follows the rule and refuses invalid certificates.
    static HttpClient* createHttpClient(QObject* parent = nullptr);

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override;
};

} // namespace kestivo
