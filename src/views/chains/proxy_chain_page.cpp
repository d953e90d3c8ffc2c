/*
 * Binds the page name to its QML file and model, and supplies the path that callers push.
 */
#include "views/chains/proxy_chain_page.h"

#include "chains/proxy_chain_notifier.h"
#include "ui/router.h"
#include "views/chains/proxy_chain_page_model.h"

namespace kestivo {

QString proxyChainPath()
{
    return QStringLiteral("/proxy-chain");
}

void registerProxyChainPage(Router& router)
{
    router.registerPage(QStringLiteral("proxy_chain"), [](const QString&, const QVariant&) {
        // The model is made anew with the notifier current at that moment, and accepts null.
        return RoutePage { QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/chains/ProxyChainPage.qml")),
                           new ProxyChainPageModel(ProxyChainNotifier::current()) };
    });
}

} // namespace kestivo
