/*
 * Ties the subscription guard to its surroundings. Calls into it come from the controller's
 * connect gate and from the session's hooks; its own calls out go through the functions built by
 * guardServices. The small coroutines between them take their arguments by value, pointer or
 * reference as parameters, which stay in the coroutine frame while an await is pending. Work whose
 * result nobody needs, such as the node check or the disconnect, is detached.
 */
#include "app/boot/subscription_guard_wiring.h"

#include "account/providers/board_subscription_provider.h"
#include "account/services/builtin_proxy_url.h"
#include "account/session/board_user_auth_provider.h"
#include "app/connect/vpn_lifecycle.h"
#include "app/controller/app_controller.h"
#include "app/profiles/pool_profile_refresh.h"
#include "common/async/detached_task.h"
#include "common/holder_container.h"
#include "desktop/detection_state.h"
#include "payment/plans_intent.h"
#include "subscription/node_change_watcher.h"
#include "ui/router.h"

namespace kestivo {

using subscription::subscriptionGuardService;

// The lambdas capture nothing and look the guard up at each call, so the gate may be built before
// the guard has received its services.
ConnectGate subscriptionConnectGate()
{
    return ConnectGate {
        .enforceBeforeConnect
        = [](bool userInitiated) { return subscriptionGuardService().enforceBeforeConnect(userInitiated); },
        .startGuard = [] { subscriptionGuardService().startGuard(); },
        .stopGuard = [] { subscriptionGuardService().stopGuard(); },
    };
}

HookRegistrations useSubscriptionGuard(account::SessionServices& services)
{
    HookRegistrations registrations;
    registrations.push_back(services.resetSubscriptionGuard.set([] { subscriptionGuardService().resetForLogout(); }));
    registrations.push_back(services.startSubscriptionGuard.set([] { subscriptionGuardService().startGuard(); }));
    // Detached, so the session's flow does not wait for the server to answer.
    registrations.push_back(
        services.checkNodeChanges.set([] { detachTask(subscription::nodeChangeWatcher().check()); }));
    registrations.push_back(services.resetNodeChangeWatcher.set([] { subscription::nodeChangeWatcher().reset(); }));
    return registrations;
}

namespace {

// The services are a by-value copy, which keeps the dialog function alive until the user answers.
// A dialog that ends without an answer counts as a refusal.
QCoro::Task<bool> askThrough(ControllerServices services, QString title, QString message, QString confirmText,
                             bool cancelable)
{
    const std::optional<bool> answer = co_await services.showMessage(title, message, confirmText, cancelable);
    co_return answer.value_or(false);
}

// The true flag makes this the forced import; the result tells the guard whether it succeeded.
QCoro::Task<bool> importThrough(ControllerServices services, QString url)
{
    const bool imported = co_await services.importSubscription(url, true);
    co_return imported;
}

// The proxy address is looked up anew for each refresh, as it may change between two of them. When
// there is none, the empty optional is passed on and the refresh still runs.
QCoro::Task<> refreshThroughPool(AppController& controller, std::shared_ptr<subscription::SubscribeUrlPool> pool)
{
    const std::optional<QString> socks = co_await account::builtinProxyUrl();
    co_await refreshCurrentProfileFromPool(controller, pool, socks);
}

// Plans already held are kept and cause no request. A load that ended with an empty list is tried
// again at the next call.
QCoro::Task<> loadPlansIfEmpty(HolderContainer* holders)
{
    auto& plans = holders->get(account::boardSubscriptionProvider);
    if (plans.state().isEmpty())
        co_await plans.loadPlans();
}

QCoro::Task<> refreshAccount(HolderContainer* holders)
{
    co_await holders->get(account::boardUserAuthProvider).refreshSubscriptionInfo(false, true);
}

} // namespace

// The result refers to the controller, holders and router without owning them, so it has to be
// cleared from the guard before any of them is destroyed; SubscriptionWiring does so in its
// destructor. The pool is shared and is kept alive by the refresh function itself.
subscription::SubscriptionGuardService::Services guardServices(AppController& controller, HolderContainer& holders,
                                                               Router& router,
                                                               std::shared_ptr<subscription::SubscribeUrlPool> pool)
{
    // The lambdas that name services in their capture copy the whole object, not this reference.
    const ControllerServices& services = controller.services();
    HolderContainer* h = &holders;
    return subscription::SubscriptionGuardService::Services {
        .refreshSubscriptionInfo = [h] { return refreshAccount(h); },
        .importSubscription = [services](QString url) { return importThrough(services, url); },
        .vpnRunning = [&controller] { return controller.lifecycle().startTime().has_value(); },
        .disconnect = [&controller] { detachTask(controller.updateStatus(false, false)); },
        .showMessage
        = [services](QString title, QString message, QString confirmText,
                     bool cancelable) { return askThrough(services, title, message, confirmText, cancelable); },
        .showErrorToast = [services](QString text) { services.showNotifier(text, ToastKind::error, false); },
        .loadPlansIfEmpty = [h] { return loadPlansIfEmpty(h); },
        .openPlans =
            [r = &router](std::optional<qint64> planId) {
                // Without a usable id the plain page opens: nullopt, 0 and -1 all go to "/plans",
                // while 7 is requested first and then opens "/plans?planId=7".
                if (!planId || *planId <= 0) {
                    r->go(QStringLiteral("/plans"));
                    return;
                }
                // A plan list already shown takes the request at once; a new one reads the query.
                payment::PlansIntent::request(*planId);
                r->go(QStringLiteral("/plans?planId=") + QString::number(*planId));
            },
        .refreshProfile = [&controller, pool] { return refreshThroughPool(controller, pool); },
        .nodesFailing = [](QString reason) { detachTask(subscription::nodeChangeWatcher().onNodesFailing(reason)); },
        .setExitCheckFailureCallback
        = [](std::function<QCoro::Task<>()> callback) { detectionState().setUnreachableCallback(std::move(callback)); },
    };
}

} // namespace kestivo
