#include "app/boot/subscription_guard_wiring.h"

#include "account/services/builtin_proxy_url.h"
#include "app/connect/vpn_lifecycle.h"
#include "app/controller/app_controller.h"
#include "app/profiles/pool_profile_refresh.h"
#include "common/async/detached_task.h"
#include "subscription/node_change_watcher.h"

namespace kestivo {

using subscription::subscriptionGuardService;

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
    registrations.push_back(
        services.checkNodeChanges.set([] { detachTask(subscription::nodeChangeWatcher().check()); }));
    registrations.push_back(services.resetNodeChangeWatcher.set([] { subscription::nodeChangeWatcher().reset(); }));
    return registrations;
}

namespace {

QCoro::Task<bool> askThrough(ControllerServices services, QString title, QString message, QString confirmText,
                             bool cancelable)
{
    const std::optional<bool> answer = co_await services.showMessage(title, message, confirmText, cancelable);
    co_return answer.value_or(false);
}

QCoro::Task<bool> importThrough(ControllerServices services, QString url)
{
    const bool imported = co_await services.importSubscription(url, true);
    co_return imported;
}

QCoro::Task<> refreshThroughPool(AppController& controller, std::shared_ptr<subscription::SubscribeUrlPool> pool)
{
    const std::optional<QString> socks = co_await account::builtinProxyUrl();
    co_await refreshCurrentProfileFromPool(controller, pool, socks);
}

} // namespace

void fillGuardServices(subscription::SubscriptionGuardService::Services& guard, AppController& controller,
                       std::shared_ptr<subscription::SubscribeUrlPool> pool)
{
    const ControllerServices& services = controller.services();
    guard.showMessage = [services](QString title, QString message, QString confirmText, bool cancelable) {
        return askThrough(services, title, message, confirmText, cancelable);
    };
    guard.showErrorToast = [services](QString text) { services.showNotifier(text, ToastKind::error, false); };
    guard.importSubscription = [services](QString url) { return importThrough(services, url); };
    guard.vpnRunning = [&controller] { return controller.lifecycle().startTime().has_value(); };
    guard.disconnect = [&controller] { detachTask(controller.updateStatus(false, false)); };
    guard.nodesFailing = [](QString reason) { detachTask(subscription::nodeChangeWatcher().onNodesFailing(reason)); };
    if (pool)
        guard.refreshProfile = [&controller, pool] { return refreshThroughPool(controller, pool); };
}

} // namespace kestivo
