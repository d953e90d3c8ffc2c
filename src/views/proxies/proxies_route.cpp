#include "views/proxies/proxies_route.h"

#include "app_controller.h"
#include "ui/router.h"
#include "views/proxies/proxies_page_model.h"

namespace kestivo {

void registerProxiesPage(Router& router, AppController& controller,
                         std::function<QCoro::Task<bool>(Group)> autoTestGroup)
{
    router.registerPage(QStringLiteral("proxies"), [&controller, autoTestGroup](const QString&, const QVariant&) {
        auto* model = new ProxiesPageModel(controller.holders(), proxiesPageActions(controller, autoTestGroup));
        return RoutePage { QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/proxies/ProxiesPage.qml")), model };
    });
}

} // namespace kestivo
