/*
 * Copies the connection's running figures into the state holders: elapsed time from the
 * lifecycle's start time, traffic from the core. The totals go on to the daily statistics as well.
 */
#include "app/connect/connection_ticks.h"

#include "app/connect/vpn_lifecycle.h"
#include "app/controller/app_controller.h"
#include "app/controller/traffic_stats.h"
#include "common/async/detached_task.h"
#include "core/facade/mihomo_core.h"
#include "state/holders/app_state_notifier.h"

namespace kestivo {

ConnectionTicks::ConnectionTicks(AppController& controller, TrafficStats& stats)
    : m_controller(controller)
    , m_stats(stats)
{ }

void ConnectionTicks::updateRunTime()
{
    auto& runTime = m_controller.holders().get(runTimeProvider);
    const auto& start = m_controller.lifecycle().startTime();
    if (!start) {
        runTime.setValue(std::nullopt);
        return;
    }
    // With a start at 1,000,000 ms and the clock at 1,003,500 ms the run time is 3500.
    runTime.setValue(m_controller.nowMs() - start->toMSecsSinceEpoch());
}

QCoro::Task<> ConnectionTicks::updateTraffic()
{
    auto& core = m_controller.core();
    auto& holders = m_controller.holders();
    holders.get(trafficsProvider).add(core.getTraffic());
    const Traffic total = co_await core.getTotalTraffic();
    holders.get(totalTrafficProvider).setValue(total);
    // Detached, so that the tick does not wait for the statistics to be recorded.
    detachTask(m_stats.record(total.up().value(), total.down().value()));
}

} // namespace kestivo
