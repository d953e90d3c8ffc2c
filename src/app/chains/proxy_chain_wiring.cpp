#include "app/chains/proxy_chain_wiring.h"

#include "app/controller/app_controller.h"
#include "state/global_state.h"
#include "state/holders/app_state_notifier.h"

namespace kestivo {

ProxyChainControllerPort proxyChainPortFor(AppController& controller)
{
    AppController* c = &controller;
    ProxyChainControllerPort port;
    port.setupClashConfig = [c] { return c->setupClashConfig(); };
    port.updateGroups = [c]() -> QCoro::Task<> {
        if (c->services().updateGroups)
            co_await c->services().updateGroups();
    };
    port.changeProxy = [c](QString group, QString proxy) { return c->proxyChanges().changeProxy(group, proxy); };
    port.groups = [c] { return c->holders().get(groupsProvider).state(); };
    port.mode = [] { return globalState().config().patchClashConfig.mode; };
    return port;
}

reactive::Subscription chainsFollowGroups(HolderContainer& holders, ProxyChainNotifier& notifier)
{
    ProxyChainNotifier* n = &notifier;
    return reactive::watch(holders.get(groupsProvider).node(),
                           [n](const QList<Group>&, const QList<Group>&) { n->groupsChanged(); });
}

} // namespace kestivo
