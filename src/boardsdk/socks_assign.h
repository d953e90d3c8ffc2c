#pragma once

// Sends every connection of an HTTP client through a SOCKS5 proxy that
// resolves host names itself; TLS runs over the tunnel with the client's own
// verification.

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace kestivo::boardsdk {

class PanelClient;

struct SocksProxyEntry {
    QString address;
    quint16 port = 0;
    std::optional<QString> username;
    std::optional<QString> password;
};

/// Qt's SOCKS5 client takes one proxy: the first entry is used.
void assignSocksProxy(PanelClient& client, const QList<SocksProxyEntry>& proxies);
/// The target port: explicit, else 80 for "http" and 443 otherwise.
int socksTargetPort(const QUrl& address);

} // namespace kestivo::boardsdk
