#include "common/async/network_transition_gate.h"

#include "common/async/detached_task.h"

namespace kestivo {

NetworkTransitionGate& NetworkTransitionGate::instance()
{
    // Lives as long as the process: its destructor lets waiters go, and at
    // the process's end a waiter resumed would run into the torn-down
    // program (an import paused on a rebuild, its service already gone).
    static auto* gate = new NetworkTransitionGate(Scheduler::system());
    return *gate;
}

NetworkTransitionGate::NetworkTransitionGate(Scheduler& scheduler)
    : m_scheduler(scheduler)
{ }

NetworkTransitionGate::~NetworkTransitionGate()
{
    // The waiters let go below find the gate gone.
    m_owner.end();
    cancelSettleTimer();
    // Nobody is left to end the rebuild: let the waiters go.
    if (m_settled && !m_settled->isCompleted())
        m_settled->complete(true);
}

void NetworkTransitionGate::cancelSettleTimer()
{
    if (m_settleTimer)
        std::exchange(m_settleTimer, nullptr)->cancel();
}

void NetworkTransitionGate::begin()
{
    cancelSettleTimer();
    if (m_depth++ == 0) {
        ++m_epoch;
        if (!m_settled || m_settled->isCompleted())
            m_settled = Completer<bool>::create();
    }
}

void NetworkTransitionGate::end()
{
    if (m_depth == 0)
        return;
    if (--m_depth > 0)
        return;
    cancelSettleTimer();
    m_lastEndedAt = m_scheduler.now();
    m_settleTimer = m_scheduler.callAfter(kSettleDelay, [this, watch = m_owner.watch()] {
        if (watch.gone())
            return;
        m_settleTimer.reset();
        if (m_depth == 0 && m_settled && !m_settled->isCompleted())
            m_settled->complete(true);
    });
}

bool NetworkTransitionGate::transitioning() const
{
    return m_settled && !m_settled->isCompleted();
}

QCoro::Task<bool> NetworkTransitionGate::waitUntilSettled()
{
    if (!transitioning())
        co_return false;
    // The limit ends this wait only; the others keep waiting for the signal.
    auto own = Completer<bool>::create();
    auto limit = m_scheduler.callAfter(kSettleWaitLimit, [own] { own->complete(true); });
    auto watch = [](std::shared_ptr<Completer<bool>> from, std::shared_ptr<Completer<bool>> to) -> QCoro::Task<> {
        co_await from->future();
        to->complete(true);
    };
    detachTask(watch(m_settled, own));
    // Not bound to the gate's life: the wait is its caller's, and nothing of
    // the gate is touched after it (the destructor lets it go).
    co_await own->future();
    limit->cancel();
    co_return true;
}

bool NetworkTransitionGate::recentlyTransitioned() const
{
    if (transitioning())
        return true;
    if (!m_lastEndedAt)
        return false;
    return m_scheduler.now() - *m_lastEndedAt < kRecentWindow;
}

QCoro::Task<bool> NetworkTransitionGate::settleForReplay()
{
    // The wait is its caller's: a gate gone meanwhile let it go, as waited.
    const OwnerWatch watch = m_owner.watch();
    const bool waited = co_await waitUntilSettled();
    co_return waited || (!watch.gone() && recentlyTransitioned());
}

} // namespace kestivo
