#pragma once

// The process-wide subscription guard between the controller and the
// session: the controller's connect gate and guarding calls, the session's
// sign-out and same-account calls, and what the guard needs of the
// controller (dialogs, toasts, disconnect, forced import).

#include "account/session/session_services.h"
#include "app/controller/controller_services.h"
#include "subscription/subscribe_url_pool.h"
#include "subscription/subscription_guard_service.h"

namespace kestivo {

class AppController;
class HolderContainer;
class Router;

/// The controller's connect gate and guarding calls, through the guard.
ConnectGate subscriptionConnectGate();
/// resetSubscriptionGuard and startSubscriptionGuard go to the guard, and
/// checkNodeChanges and resetNodeChangeWatcher to the node change watcher,
/// for the life of the returned registrations.
[[nodiscard]] HookRegistrations useSubscriptionGuard(account::SessionServices& services);

/// The guard's neighbours: the dialog, toast, forced import, running state,
/// disconnect and the pool's fresh download through the controller; the
/// account refresh and plans through the session's holders; the plans page
/// through the router; the node change watcher and the exit check.
subscription::SubscriptionGuardService::Services guardServices(AppController& controller, HolderContainer& holders,
                                                               Router& router,
                                                               std::shared_ptr<subscription::SubscribeUrlPool> pool);

} // namespace kestivo
