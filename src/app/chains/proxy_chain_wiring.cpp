/*
 * Connects the chain notifier to the controller in both directions. The port gives it calls for
 * set-up, group refresh, selection and mode, and two watches tell it when groups arrive. Both
 * sides hold raw pointers, so the controller has to outlive the port, and the notifier the
 * subscriptions.
 */
#include "app/chains/proxy_chain_wiring.h"

#include "app/controller/app_controller.h"
#include "app/nodes/groups_refresher.h"
#include "pipeline/clash_setup_pipeline.h"
#include "state/global_state.h"
#include "state/holders/app_state_notifier.h"

namespace kestivo {

ProxyChainControllerPort proxyChainPortFor(AppController& controller)
{
    AppController* c = &controller;
    ProxyChainControllerPort port;
    port.setupClashConfig = [c] { return c->setupClashConfig(); };
    port.updateGroups = [c]() -> QCoro::Task<> {
        // The service is optional; unset, the refresh ends at once without an error.
        if (c->services().updateGroups)
            co_await c->services().updateGroups();
    };
    port.changeProxy = [c](QString group, QString proxy) { return c->proxyChanges().changeProxy(group, proxy); };
    port.groups = [c] { return c->holders().get(groupsProvider).state(); };
    port.mode = [] { return globalState().config().patchClashConfig.mode; };
    // Taken once, while the port is made; the groups and the mode are read afresh at each call.
    port.chainBuild = c->pipeline().chainBuild();
    return port;
}

std::vector<reactive::Subscription> chainsFollowGroups(AppController& controller, ProxyChainNotifier& notifier)
{
    ProxyChainNotifier* n = &notifier;
    std::vector<reactive::Subscription> watches;
    watches.push_back(reactive::watch(controller.holders().get(groupsProvider).node(),
                                      [n](const QList<Group>&, const QList<Group>&) { n->groupsChanged(); }));
    watches.push_back(reactive::watch(controller.groups().repeatedReads(),
                                      [n](const qint64&, const qint64&) { n->groupsChanged(); }));
    return watches;
}

} // namespace kestivo
