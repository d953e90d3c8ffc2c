/*
 * Owns the pool of subscription addresses and connects it with the guard, the node change watcher,
 * the profile import and the session. The constructor gives the two process-wide services
 * functions that point back to the controller, holders and router, and the destructor takes them
 * away, so a wiring object must be destroyed before those three. importSide and fillSession then
 * share the same pool with the import and the session, so all of them work on one set of
 * addresses.
 */
#include "app/boot/subscription_wiring.h"

#include "account/services/board_sdk_provider.h"
#include "account/services/panel_domain_state.h"
#include "app/boot/subscription_guard_wiring.h"
#include "app/controller/app_controller.h"
#include "app/import/import_services.h"
#include "boardsdk/board_sdk.h"
#include "common/async/detached_task.h"
#include "common/holder_container.h"
#include "common/log/common_print.h"
#include "common/storage/key_value_store.h"
#include "desktop/detection_state.h"
#include "desktop/ipv6_probe.h"
#include "state/global_state.h"
#include "subscription/node_change_watcher.h"
#include "subscription/subscription_guard_service.h"
#include "ui/router.h"

namespace kestivo {

using subscription::nodeChangeWatcher;
using subscription::subscriptionGuardService;

namespace {

/// A subscription older than this is pulled again when the node list is checked.
constexpr qint64 kStaleAfterSeconds = 3600;

// Given to the pool as its source of the panel's address. The SDK is awaited on each call, so no
// pointer to it is kept between calls.
QCoro::Task<QString> panelSubscribeUrl()
{
    boardsdk::BoardSDK* sdk = co_await account::BoardSdkProvider::instance().read();
    const QString url = co_await sdk->subscription().getSubscribeUrl();
    co_return url;
}

// Passes the last known value on unchanged; nullopt means that there is nothing yet to compare
// with.
QCoro::Task<boardsdk::ServersCheck> fetchServers(std::optional<QString> known)
{
    boardsdk::BoardSDK* sdk = co_await account::BoardSdkProvider::instance().read();
    boardsdk::ServersCheck check = co_await sdk->checkServersChanged(known);
    co_return check;
}

// Works on its own copy of the profile, so a switch during the download does not alter what is
// updated. A profile without an address has no source to pull from and is left alone.
QCoro::Task<> pullCurrent(AppController* controller)
{
    const std::optional<Profile> current = controller->currentProfile();
    if (!current || current->url.isEmpty())
        co_return;
    co_await controller->profileUpdater().updateProfile(*current);
}

// The load is awaited first, so that the age is judged on the stored contents and not on a pool
// still empty after the start.
QCoro::Task<bool> poolIsStale(std::shared_ptr<subscription::SubscribeUrlPool> pool)
{
    co_await pool->load();
    co_return pool->isStale();
}

} // namespace

// Without a domain state the list is empty, which callers must accept as a normal answer early in
// the start-up.
QStringList reachablePanelOrigins()
{
    QStringList origins;
    if (const auto state = account::BoardSdkProvider::instance().domainState())
        for (const auto& result : state->reachableDomains())
            origins << result.domain;
    return origins;
}

SubscriptionWiring::SubscriptionWiring(AppController& controller, HolderContainer& holders, Router& router,
                                       std::shared_ptr<KeyValueStore> prefs)
    : m_pool(
        std::make_shared<subscription::SubscribeUrlPool>(std::move(prefs), &reachablePanelOrigins, &panelSubscribeUrl))
{
    // Not awaited, since a constructor cannot wait; poolIsStale therefore awaits load itself
    // before it reads the pool.
    detachTask(m_pool->load());

    subscriptionGuardService().setServices(guardServices(controller, holders, router, m_pool));

    subscription::NodeChangeWatcher::Functions watcher;
    watcher.fetch = &fetchServers;
    watcher.log = [](const QString& line) { commonPrint().log(line); };
    AppController* c = &controller;
    watcher.pull = [c] { return pullCurrent(c); };
    watcher.isStale = [c] {
        const std::optional<Profile> current = c->currentProfile();
        // No profile, or one never updated, counts as stale. Where there is no profile,
        // pullCurrent then simply returns.
        if (!current || !current->lastUpdateDate)
            return true;
        // The limit itself is stale: 3600 seconds give true and 3599 false. An update time ahead
        // of the clock gives a negative age and so counts as fresh.
        return current->lastUpdateDate->toQDateTime().secsTo(c->now()) >= kStaleAfterSeconds;
    };
    watcher.hasPhysicalNetwork = [] { return hasPhysicalNetwork(); };
    nodeChangeWatcher().setFunctions(std::move(watcher));
}

// The guard is stopped while its services are still set, and only then loses them. The exit
// check's callback and the watcher's functions are removed too, because both services outlive this
// object and would otherwise keep pointers to the controller.
SubscriptionWiring::~SubscriptionWiring()
{
    subscriptionGuardService().stopGuard();
    subscriptionGuardService().clearServices();
    detectionState().setUnreachableCallback(nullptr);
    nodeChangeWatcher().setFunctions({});
}

BoardProfileImportService::SubscriptionSide SubscriptionWiring::importSide() const
{
    return importSubscriptionSide(m_pool, &reachablePanelOrigins);
}

HookRegistrations SubscriptionWiring::fillSession(account::SessionServices& services) const
{
    HookRegistrations registrations = useSubscriptionGuard(services);
    // The hooks capture this shared pointer and not the wiring object, so the pool stays alive for
    // as long as one of them is registered.
    const auto pool = m_pool;
    registrations.push_back(services.subscribeUrlPoolIsStale.set([pool] { return poolIsStale(pool); }));
    registrations.push_back(services.discoverSubscribeUrls.set([pool] { return pool->discoverInBackground(); }));
    registrations.push_back(services.clearSubscribeUrlPool.set([pool] { return pool->clearAll(); }));
    return registrations;
}

} // namespace kestivo
