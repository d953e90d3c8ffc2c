/*
 * Registers the route with a factory that builds a new model, and so starts a new fetch, on each
 * call.
 */
#include "views/home/subscription_page.h"

#include "ui/router.h"
#include "views/home/subscription_page_model.h"

namespace kestivo {

void registerSubscriptionPage(Router& router)
{
    router.registerPage(QStringLiteral("subscription"), [](const QString&, const QVariant&) {
        return RoutePage { QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/home/SubscriptionPage.qml")),
                           new SubscriptionPageModel() };
    });
}

} // namespace kestivo
