#pragma once

// The network-environment pieces in the shapes the lower layers' hooks take,
// for start-up to plug in: the dial-failure watch for the core-log manager,
// the exit-address check for the application state manager, the network
// switches for the global state, and the IPv6 and QUIC services of the
// configuration pipeline.

#include "manager/clash_manager.h"

#include <functional>
#include <optional>

namespace kestivo {

class DialFailureWatch;

/// `ClashManager::Services::feedDialFailure`.
std::function<std::optional<DialFailureBurst>(const QString&)> dialFailureFeed(DialFailureWatch& watch);

} // namespace kestivo
