#pragma once

// The chain state meets the controller: its port rebuilds through the
// controller, reads the core's groups from the state holders and selects
// through the controller's proxy changes; every list of groups the core
// reports reaches its node-list watch, also one equal to the list before:
// the watch counts consecutive detections, so an unchanged answer counts too.

#include "chains/proxy_chain_notifier.h"
#include "common/reactive.h"

#include <vector>

namespace kestivo {

class AppController;

ProxyChainControllerPort proxyChainPortFor(AppController& controller);

/// Hands every list of groups the controller shows, changed or read again
/// unchanged, to the notifier; ends with the results.
std::vector<reactive::Subscription> chainsFollowGroups(AppController& controller, ProxyChainNotifier& notifier);

} // namespace kestivo
