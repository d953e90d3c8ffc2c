#pragma once

// The network-environment pieces in the shapes the lower layers' hooks take,
// for start-up to plug in: the dial-failure watch for the core-log manager,
// the exit-address check for the application state manager, the network
// switches for the global state, the panel's User-Agent, and the IPv6 and
// QUIC services of the configuration pipeline.

#include "pipeline/pipeline_services.h"
#include "state/managers/clash_manager.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace kestivo {

class DetectionState;
class DeviceLabel;
class DialFailureWatch;
class GlobalState;
class Ipv6AutoEnable;
class Ipv6Probe;
class LanBypass;
class QuicBlock;

/// `ClashManager::Services::feedDialFailure`.
std::function<std::optional<DialFailureBurst>(const QString&)> dialFailureFeed(DialFailureWatch& watch);

/// `AppStateManager::Services::startExitAddressCheck`.
std::function<void()> exitAddressCheckStarter(DetectionState& detection);

/// The panel's User-Agent: the base of `global` with the device group,
/// or the base alone when the group cannot be built.
std::function<QCoro::Task<QString>()> panelUserAgentSource(GlobalState& global, DeviceLabel& label);

/// The process-wide pieces unless others are named.
struct NetworkEnvironment {
    QuicBlock& quic;
    LanBypass& lan;
    Ipv6AutoEnable& ipv6;
    Ipv6Probe& probe;

    static NetworkEnvironment processWide();

    /// The pipeline's IPv6 and QUIC switches.
    PipelineNetwork pipelineNetwork() const;
    /// `GlobalState::Services::loadNetworkSwitches`.
    std::function<QCoro::Task<>()> loadNetworkSwitches() const;
};

} // namespace kestivo
