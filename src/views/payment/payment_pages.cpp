/*
 * Connects the plan list, purchase and top-up pages to the rest of the application.
 * paymentPageServicesFor turns the holders and the router into a set of functions, which the
 * purchase and top-up models receive instead of the two objects. registerPaymentPages gives the
 * router one factory per route; each run of a factory creates a new model and pairs it with its
 * QML page. A static initialiser at the end hands the registration to the page installers, whose
 * context supplies the router and the holders.
 */
#include "views/payment/payment_pages.h"

#include "account/config/board_config.h"
#include "account/panel/customer_service_helper.h"
#include "account/panel/panel_diagnosis.h"
#include "account/providers/board_subscription_provider.h"
#include "account/services/sdk_ready_guard.h"
#include "account/session/board_user_auth_provider.h"
#include "boardsdk/board_sdk.h"
#include "common/async/detached_task.h"
#include "common/holder_container.h"
#include "common/localized_text_source.h"
#include "common/log/ignored_failure.h"
#include "common/text_keys.h"
#include "desktop/web_view_environment.h"
#include "payment/board_payment_notifier.h"
#include "ui/page_installers.h"
#include "ui/router.h"
#include "ui/zuvi_toast.h"
#include "views/payment/payment_method_selector.h"
#include "views/payment/payment_result_launcher.h"
#include "views/payment/plan_purchase_model.h"
#include "views/payment/plans_view_model.h"
#include "views/payment/recharge_page_model.h"

#include <QPointer>

namespace kestivo {

namespace {

const QUrl kPlansPage { QStringLiteral("qrc:/qt/qml/Kestivo/views/payment/PlansView.qml") };
const QUrl kPurchasePage { QStringLiteral("qrc:/qt/qml/Kestivo/views/payment/PlanPurchasePage.qml") };
const QUrl kRechargePage { QStringLiteral("qrc:/qt/qml/Kestivo/views/payment/RechargePage.qml") };

QCoro::Task<std::optional<boardsdk::CouponModel>> checkCoupon(QString code, qint64 planId,
                                                              std::optional<QString> period)
{
    // The wait comes before instance() is touched; an exception from it ends the coroutine before
    // the request is sent.
    co_await account::ensureSdkReadyFromWidget();
    co_return co_await boardsdk::BoardSDK::instance().order().checkCoupon(code, planId, period);
}

QCoro::Task<std::optional<boardsdk::OrderModel>> getOrder(QString tradeNo)
{
    co_await account::ensureSdkReadyFromWidget();
    co_return co_await boardsdk::BoardSDK::instance().order().getOrder(tradeNo);
}

QCoro::Task<> openOutside(QString link)
{
    // Stays false when the launch throws, so a refusal and an exception lead to the same error
    // toast.
    bool opened = false;
    try {
        opened = co_await launchExternalSafely(link);
    } catch (...) {
        logIgnoredFailure(u"openLink");
    }
    if (!opened)
        ZuviToast::error(localizedText(msg::openLinkFailed));
}

} // namespace

// The initialisers must follow the order of the struct's fields. scheduler is left out and stays
// null, which selects the system scheduler. The payment notifier is looked up in the container at
// each call, while user and paymentUi are nodes fetched once and shared.
PaymentPageServices paymentPageServicesFor(HolderContainer& holders, Router& router)
{
    // Captured as a plain pointer, so the container must outlive each copy of the services. The
    // router is held weakly instead: closeTop, goHome and openPlans do nothing after it is
    // destroyed.
    auto* h = &holders;
    QPointer<Router> r(&router);
    return PaymentPageServices {
        .user = holders.get(account::userInfoProvider).node(),
        .paymentUi = holders.get(account::paymentUIStateProvider).node(),
        .couponEnabled = [] { return account::BoardConfig::isCouponEnabled(); },
        .checkCoupon = checkCoupon,
        .getOrder = getOrder,
        .loadPaymentMethods = [h] { return h->get(payment::boardPaymentProvider).loadPaymentMethods(); },
        .methods = [h] { return h->get(payment::boardAvailablePaymentMethodsProvider).get(); },
        .createOrder =
            [h](payment::ConfirmRecentOrders confirm, QString period, qint64 planId, std::optional<QString> coupon) {
                return h->get(payment::boardPaymentProvider).createOrder(std::move(confirm), period, planId, coupon);
            },
        .createDepositOrder =
            [h](qint64 cents, payment::ConfirmRecentOrders confirm) {
                return h->get(payment::boardPaymentProvider).createDepositOrder(cents, std::move(confirm));
            },
        .submitPayment
        = [h](QString methodId,
              QString tradeNo) { return h->get(payment::boardPaymentProvider).submitPayment(methodId, tradeNo); },
        .selectMethod = [](QList<account::DomainPaymentMethod> methods,
                           double amount) { return PaymentMethodSelector::show(std::move(methods), amount); },
        .askCancelRecent
        = [](QList<account::DomainOrder> orders) { return showRecentPendingOrderDialog(std::move(orders)); },
        .refreshAfterPayment
        = [h] { detachTask(h->get(account::boardUserAuthProvider).refreshSubscriptionInfoAfterPayment()); },
        .refreshUserInfo = [h] { detachTask(h->get(account::boardUserAuthProvider).refreshUserInfo()); },
        .toast = [](const QString& text, ToastKind kind) { ZuviToast::show(text, kind); },
        .closeTop =
            [r](QVariant result) {
                if (r)
                    r->pop(result);
            },
        .goHome =
            [r] {
                if (r)
                    r->go(QStringLiteral("/"));
            },
        .fetchPlan
        = [h](qint64 planId) { return h->get(account::boardSubscriptionProvider).fetchPlanByIdRemote(planId); },
        .openPlans =
            [r] {
                if (r)
                    r->go(QStringLiteral("/plans"));
            },
    };
}

// The factories capture the router and the holders by reference, so both must live as long as the
// registered routes can be opened.
void registerPaymentPages(Router& router, HolderContainer& holders)
{
    router.registerPage(QStringLiteral("plans"), [&holders, &router](const QString& location, const QVariant&) {
        // The two refresh functions below keep this reference after the factory has returned, so
        // it must stay valid as long as the model can call them.
        auto& plans = holders.get(account::boardSubscriptionProvider);
        QPointer<Router> r(&router);
        PlansViewServices services {
            .plans = plans.node(),
            .ui = holders.get(account::plansUIStateProvider).node(),
            .refreshPlans = [&plans] { return plans.refreshPlans(); },
            .autoRefreshIfNeeded = [&plans] { return plans.autoRefreshIfNeeded(); },
            .buy =
                [r](const account::DomainPlan& plan) {
                    if (r)
                        detachTask(r->push(QStringLiteral("/plans/purchase"),
                                           QVariantMap { { QStringLiteral("planId"), plan.id } }));
                },
            .openLink = [](const QString& link) { detachTask(openOutside(link)); },
            .diagnose = [] { return account::PanelDiagnosis::diagnosePanelUnreachable(); },
            .hasCustomerService = [] { return account::BoardConfig::hasCustomerService(); },
            .openSupport = [] { account::CustomerServiceHelper::open(); },
        };
        return RoutePage { kPlansPage, new PlansViewModel(std::move(services), location) };
    });
    router.registerPage(QStringLiteral("plan_purchase"), [&holders, &router](const QString&, const QVariant& extra) {
        const QVariantMap values = extra.toMap();
        // The extra may be a map or a bare id. For the plain number 7 toMap gives an empty map, so
        // the id comes from the number itself; a map without planId, or no extra at all, gives 0.
        const qint64 planId = values.contains(QStringLiteral("planId"))
            ? values.value(QStringLiteral("planId")).toLongLong()
            : extra.toLongLong();
        std::optional<QString> period;
        // Testing for the key keeps a missing period apart from one that is present but empty.
        if (values.contains(QStringLiteral("period")))
            period = values.value(QStringLiteral("period")).toString();
        std::optional<account::DomainPlan> plan;
        // Searches the plans the provider holds now, without awaiting a request. If none matches,
        // plan stays empty and the model still receives planId, with fetchPlan among its services.
        // The loop runs to the end, so of two plans with the same id the later one is used.
        for (const auto& candidate : holders.get(account::boardSubscriptionProvider).state()) {
            if (candidate.id == planId)
                plan = candidate;
        }
        // The page makes sure the notifier exists and its first load runs.
        holders.get(payment::boardPaymentProvider);
        return RoutePage { kPurchasePage,
                           new PlanPurchaseModel(std::move(plan), planId, std::move(period),
                                                 paymentPageServicesFor(holders, router)) };
    });
    router.registerPage(QStringLiteral("recharge"), [&holders, &router](const QString&, const QVariant&) {
        // The result is dropped on purpose: as for the purchase page, the call is there for its
        // effect on the notifier.
        holders.get(payment::boardPaymentProvider);
        return RoutePage { kRechargePage, new RechargePageModel(paymentPageServicesFor(holders, router)) };
    });
}

namespace {

// Initialising this constant is what runs addPageInstaller, without an explicit call; its value is
// not needed. The lambda touches the router and the holders only when it is called with a context.
[[maybe_unused]] const bool installed = addPageInstaller(
    [](const PageInstallContext& context) { registerPaymentPages(context.router, context.holders); });

} // namespace

} // namespace kestivo
