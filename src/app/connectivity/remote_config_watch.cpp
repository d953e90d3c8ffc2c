/*
 * Turns bursts of change events into two delayed calls. onChanged() restarts both timers, so each
 * action runs once the events have paused for its delay.
 */
#include "app/connectivity/remote_config_watch.h"

#include "account/config/board_config.h"

namespace kestivo {

RemoteConfigWatch::RemoteConfigWatch(Actions actions, QObject* parent)
    : QObject(parent)
    , m_actions(std::move(actions))
{ }

RemoteConfigWatch::~RemoteConfigWatch()
{
    // Pending calls must not fire once their owner is gone.
    if (m_updateRecheck)
        m_updateRecheck->cancel();
    if (m_fallbackCheck)
        m_fallbackCheck->cancel();
}

Scheduler& RemoteConfigWatch::scheduler() const
{
    return m_actions.scheduler ? *m_actions.scheduler : Scheduler::system();
}

void RemoteConfigWatch::listenToRemoteConfig()
{
    connect(&account::BoardConfig::configChangesAcrossResets(), &account::BoardConfigRelay::changed, this,
            &RemoteConfigWatch::onChanged);
}

void RemoteConfigWatch::onChanged()
{
    // Events at 0 s and 0.5 s lead to one fallback check at 1.5 s and one update check at 2.5 s.
    if (m_updateRecheck)
        m_updateRecheck->cancel();
    if (m_fallbackCheck)
        m_fallbackCheck->cancel();
    // The action is captured by copy and not through this; an empty one is skipped when the timer
    // fires.
    m_updateRecheck = scheduler().callAfter(kUpdateRecheckDelay, [recheck = m_actions.recheckUpdates] {
        if (recheck)
            recheck();
    });
    m_fallbackCheck = scheduler().callAfter(kFallbackCheckDelay, [check = m_actions.checkFallbackNode] {
        if (check)
            check();
    });
}

} // namespace kestivo
