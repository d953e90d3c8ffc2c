#include "boardsdk/socks_assign.h"

#include "boardsdk/panel_client.h"

#include <QNetworkProxy>

namespace kestivo::boardsdk {

void assignSocksProxy(PanelClient& client, const QList<SocksProxyEntry>& proxies)
{
    if (proxies.isEmpty()) {
        client.setProxy(std::nullopt);
        return;
    }
    const SocksProxyEntry& entry = proxies.first();
    QNetworkProxy proxy(QNetworkProxy::Socks5Proxy, entry.address, entry.port, entry.username.value_or(QString()),
                        entry.password.value_or(QString()));
    // The proxy resolves the panel's host name: a poisoned local resolver is
    // often the reason the direct path failed.
    proxy.setCapabilities(proxy.capabilities() | QNetworkProxy::HostNameLookupCapability
                          | QNetworkProxy::TunnelingCapability);
    client.setProxy(proxy);
}

int socksTargetPort(const QUrl& address)
{
    if (address.port() >= 0)
        return address.port();
    return address.scheme() == QLatin1String("http") ? 80 : 443;
}

} // namespace kestivo::boardsdk
