/*
 * Compares each connectivity report with the one remembered from the call before and tells the
 * caller whether the network is another one. handle() narrows the report with usableKinds(), reads
 * the local address, stores both, and then runs the clearing and refreshing actions in that order.
 */
#include "app/connectivity/connectivity_reaction.h"

namespace kestivo {

ConnectivityReaction::ConnectivityReaction(Actions actions)
    : m_actions(std::move(actions))
{ }

QSet<ConnectivityKind> ConnectivityReaction::usableKinds(const QList<ConnectivityKind>& kinds)
{
    QSet<ConnectivityKind> usable;
    for (const ConnectivityKind kind : kinds) {
        if (kind != ConnectivityKind::vpn && kind != ConnectivityKind::none)
            usable.insert(kind);
    }
    // A report of vpn alone stays {vpn} instead of becoming an empty set, while {wifi, vpn} counts
    // as {wifi}.
    if (usable.isEmpty())
        usable = QSet<ConnectivityKind>(kinds.begin(), kinds.end());
    return usable;
}

QCoro::Task<bool> ConnectivityReaction::handle(QList<ConnectivityKind> kinds)
{
    const QSet<ConnectivityKind> now = usableKinds(kinds);
    // Sets are compared, so order and duplicates make no difference; with nothing remembered yet
    // the result is false.
    const bool kindsChanged = m_lastKinds && *m_lastKinds != now;
    m_lastKinds = now;
    std::optional<QString> ip;
    if (m_actions.localIp) {
        auto read = co_await m_actions.localIp();
        ip = read;
    }
    // A missing address counts as a value.
    const bool ipChanged = m_haveLastIp && m_lastIp != ip;
    m_haveLastIp = true;
    m_lastIp = ip;
    const bool changed = kindsChanged || ipChanged;
    // The clearing is awaited first, so the refresh starts after the old network's state is gone.
    if (changed && m_actions.clearStale)
        co_await m_actions.clearStale();
    if (m_actions.refresh)
        m_actions.refresh();
    co_return changed;
}

} // namespace kestivo
