/*
 * Makes the "orders" location open the order history page. A static initialiser hands an installer
 * to the page registry; when that installer runs, it registers a factory with the router, and the
 * factory builds the page model with its panel read, dialogs and payment services.
 */
#include "account/providers/account_data_providers.h"
#include "account/services/sdk_ready_guard.h"
#include "boardsdk/board_sdk.h"
#include "common/async/detached_task.h"
#include "l10n/app_localizations.h"
#include "payment/board_payment_notifier.h"
#include "state/holders/holder_container.h"
#include "ui/dialog_service.h"
#include "ui/page_installers.h"
#include "ui/router.h"
#include "views/payment/payment_page_services.h"
#include "views/usercentre/order_page_model.h"
#include "views/usercentre/panel_read_value.h"

namespace kestivo {

namespace {

const QUrl kOrderPage(QStringLiteral("qrc:/qt/qml/Kestivo/views/usercentre/OrderPage.qml"));

QString text(const char* key)
{
    return appLocalizations().text(QString::fromLatin1(key));
}

QCoro::Task<std::optional<bool>> askCancel()
{
    co_return co_await DialogService::instance()->showChoice(text("orderCancelAction"), text("cancelOrderWarning"),
                                                             text("continueCancel"), text("cancel"));
}

QCoro::Task<> sdkReady()
{
    co_await account::ensureSdkReadyFromWidget();
}

// Needs a ready SDK, so cancelSteps() awaits ensureReady, bound to sdkReady(), before it calls
// this.
QCoro::Task<bool> cancelOnPanel(QString tradeNo)
{
    co_return co_await boardsdk::BoardSDK::instance().order().cancelOrder(tradeNo);
}

void registerOrderPages(Router& router, HolderContainer& holders)
{
    // The factory keeps references to the container and the router, so both must outlive the
    // registration.
    router.registerPage(QStringLiteral("orders"), [&holders, &router](const QString&, const QVariant&) {
        // The callbacks made by panelValue() share ownership of the read, which keeps it alive as
        // long as the page or a running cancel flow holds them.
        auto orders = panelValue(holders.use(account::getOrdersProvider));
        // The page makes sure the payment notifier exists and its first load runs.
        holders.get(payment::boardPaymentProvider);
        OrderPageDeps deps {
            .orders = std::move(orders),
            .confirmCancel = askCancel,
            .ensureReady = sdkReady,
            .cancel = cancelOnPanel,
            .toast = [](QString message, ToastKind kind) { DialogService::showNotifier(message, kind); },
            .payment = paymentPageServicesFor(holders, router),
        };
        return RoutePage { kOrderPage, new OrderPageModel(std::move(deps)) };
    });
}

// Nothing reads the value; the constant exists so that its initialiser runs at program start.
[[maybe_unused]] const bool installed
    = addPageInstaller([](const PageInstallContext& context) { registerOrderPages(context.router, context.holders); });

} // namespace

} // namespace kestivo
