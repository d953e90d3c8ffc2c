/*
 * Counts open rebuilds and signals once the path has been quiet for the settle delay. All waiters
 * share one completer, which the first begin() creates and the timer completes. Each begin() needs
 * its matching end(), or the gate stays in transition.
 */
#include "desktop/network_transition_gate.h"

namespace kestivo {

namespace {
constexpr std::chrono::milliseconds kSettleDelay { 800 };
constexpr std::chrono::seconds kSettleWaitLimit { 8 };
constexpr qint64 kRecentSeconds = 10;
} // namespace

NetworkTransitionGate& NetworkTransitionGate::instance()
{
    static NetworkTransitionGate gate;
    return gate;
}

NetworkTransitionGate::NetworkTransitionGate()
{
    m_settleTimer.setSingleShot(true);
    QObject::connect(&m_settleTimer, &QTimer::timeout, [this] {
        // Depth is checked again here so that a rebuild in progress is never reported as settled.
        if (m_depth == 0 && m_settled && !m_settled->isCompleted())
            m_settled->complete(true);
    });
}

void NetworkTransitionGate::begin()
{
    m_settleTimer.stop();
    if (m_depth++ == 0) {
        ++m_epoch;
        // A rebuild that starts within the settle delay reuses the open completer, so earlier
        // waiters wait through both; the epoch still moves on.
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
    m_lastEndedAt = QDateTime::currentDateTime();
    m_settleTimer.start(kSettleDelay);
}

bool NetworkTransitionGate::transitioning() const
{
    // Stays true through the settle delay, although depth is already 0.
    return m_settled && !m_settled->isCompleted();
}

QCoro::Task<bool> NetworkTransitionGate::waitUntilSettled()
{
    if (!transitioning())
        co_return false;
    // The limit ends this wait only; the others keep waiting for the signal.
    auto own = Completer<bool>::create();
    QTimer::singleShot(kSettleWaitLimit, [own] { own->complete(true); });
    auto watch = [](std::shared_ptr<Completer<bool>> from, std::shared_ptr<Completer<bool>> to) -> QCoro::Task<> {
        co_await from->future();
        to->complete(true);
    };
    auto watching = watch(m_settled, own);
    co_await own->future();
    co_return true;
}

bool NetworkTransitionGate::recentlyTransitioned() const
{
    if (transitioning())
        return true;
    if (!m_lastEndedAt.isValid())
        return false;
    // Whole seconds are compared: 9.9 s counts as 9 and is recent, 10.0 s is not.
    return m_lastEndedAt.secsTo(QDateTime::currentDateTime()) < kRecentSeconds;
}

} // namespace kestivo
