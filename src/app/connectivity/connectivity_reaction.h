#pragma once

// The reaction to a burst of connectivity events: when the usable kinds of
// connection or the local address changed since the last event, what the
// old network made stale is cleared; every event refreshes the local
// address and the exit-address check.

#include "desktop/connectivity_manager.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace kestivo {

class ConnectivityReaction {
public:
    struct Actions {
        std::function<QCoro::Task<std::optional<QString>>()> localIp;
        /// The network changed: stale marks, DNS cache and connections go.
        std::function<QCoro::Task<>()> clearStale;
        /// After every event.
        std::function<void()> refresh;
    };

    explicit ConnectivityReaction(Actions actions);

    /// true when the network changed (never on the first event).
    QCoro::Task<bool> handle(QList<ConnectivityKind> kinds);

    /// The kinds other than vpn and none; all reported ones when none is left.
    static QSet<ConnectivityKind> usableKinds(const QList<ConnectivityKind>& kinds);

private:
    Actions m_actions;
    std::optional<QSet<ConnectivityKind>> m_lastKinds;
    bool m_haveLastIp = false;
    std::optional<QString> m_lastIp;
};

} // namespace kestivo
