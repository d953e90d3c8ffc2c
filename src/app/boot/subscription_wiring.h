#pragma once

// The subscription side of the running client, filled at start-up: the
// account's subscribe-address pool, the neighbours of the subscription guard
// and of the node change watcher, and their places in the controller, the
// session and the subscription import. Gone with it, the guard is left
// without neighbours and the watcher with empty ones.

#include "account/session/session_services.h"
#include "app/import/board_profile_import_service.h"
#include "subscription/subscribe_url_pool.h"

#include <memory>
#include <optional>

namespace kestivo {

class AppController;
class HolderContainer;
class KeyValueStore;
class Router;

class SubscriptionWiring {
public:
    /// The pool keeps its record in prefs and asks the panel client; the
    /// guard's plans page opens through the router.
    SubscriptionWiring(AppController& controller, HolderContainer& holders, Router& router,
                       std::shared_ptr<KeyValueStore> prefs);
    ~SubscriptionWiring();
    SubscriptionWiring(const SubscriptionWiring&) = delete;
    SubscriptionWiring& operator=(const SubscriptionWiring&) = delete;

    std::shared_ptr<subscription::SubscribeUrlPool> pool() const { return m_pool; }

    /// The import races the pool, mirrors on the reachable panel origins,
    /// brackets its download with the node list's fingerprint and expects a
    /// failure the local verdict already refuses.
    BoardProfileImportService::SubscriptionSide importSide() const;
    /// The session's guard, watcher and pool calls, for the life of the
    /// returned registrations.
    [[nodiscard]] HookRegistrations fillSession(account::SessionServices& services) const;

private:
    std::shared_ptr<subscription::SubscribeUrlPool> m_pool;
};

/// The panel origins that answered the start-up race, fastest first.
QStringList reachablePanelOrigins();

} // namespace kestivo
