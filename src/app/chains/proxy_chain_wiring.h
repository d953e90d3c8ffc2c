#pragma once

// The chain state meets the controller: its port rebuilds through the
// controller, reads the core's groups from the state holders and selects
// through the controller's proxy changes; every change of the groups reaches
// its node-list watch.

#include "chains/proxy_chain_notifier.h"
#include "common/reactive.h"

namespace kestivo {

class AppController;
class HolderContainer;

ProxyChainControllerPort proxyChainPortFor(AppController& controller);

/// Hands every new list of groups to the notifier; ends with the result.
reactive::Subscription chainsFollowGroups(HolderContainer& holders, ProxyChainNotifier& notifier);

} // namespace kestivo
