/*
 * Drops state that belonged to the previous network by overwriting it in the controller's holders.
 */
#include "app/connectivity/network_change_actions.h"

#include "app/controller/app_controller.h"
#include "common/async/flow_await.h"
#include "common/utils.h"
#include "state/holders/app_state_notifier.h"

namespace kestivo {

NetworkChangeActions::NetworkChangeActions(AppController& controller)
    : m_controller(controller)
{ }

// Replaces the whole table of delays with an empty one, so no node keeps its old figure.
void NetworkChangeActions::clearDelayCacheForNetworkChange()
{
    m_controller.holders().get(delayDataSourceProvider).setValue({});
}

QCoro::Task<> NetworkChangeActions::updateLocalIp()
{
    auto& localIp = m_controller.holders().get(localIpProvider);
    // Set at once, so that the old address is not shown during the pause and the lookup.
    localIp.setValue(std::nullopt);
    co_await sleepFor(std::chrono::milliseconds(300));
    const QString address = co_await utils().getLocalIpAddress();
    localIp.setValue(address);
}

} // namespace kestivo
