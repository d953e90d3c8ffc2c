#pragma once

#include "json_text.h"

#include <QDateTime>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

namespace kestivo::zuvicore {

/// One proxy provider of the document: its nodes from an inline list, a
/// file, or an address whose download is cached in a file.
struct ProxyProvider {
    QString name;
    QString vehicleType; // "HTTP", "File", "Inline"
    QString path; // absolute, inside the home directory; empty when inline
    QString url;
    QString testUrl;
    QList<Json> proxies;
    QDateTime updatedAt;
    Json subscriptionInfo; // null when the server sent none

    /// The controller's answer; the upstream core's has no "path" and a
    /// "subscriptionInfo" that is null when the server sent none.
    Json toJson(const Json& proxyList, bool upstream = false) const;
};

class ProxyProviders : public QObject {
    Q_OBJECT
public:
    /// Reads the providers of the document; a provider path outside the
    /// home directory throws ConfigError. Downloads start afterwards with
    /// fetchRemote().
    void load(const Json& document, const QString& home);
    void fetchRemote();

    const QList<ProxyProvider>& providers() const { return providers_; }
    const ProxyProvider* find(const QString& name) const;

signals:
    void updated();

private:
    static QList<Json> readProxies(const QByteArray& text);

    QList<ProxyProvider> providers_;
    QNetworkAccessManager network_;
    int generation_ = 0;
};

} // namespace kestivo::zuvicore
