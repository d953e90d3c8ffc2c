#pragma once

// What the connect control needs of the subscription guard: a local verdict
// before a connect, a fresh panel re-check when that verdict blocks, the
// renewal prompt, and starting and stopping the connected-session watch.

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace kestivo {

/// A verdict that blocks a connect, with the texts the prompt shows.
struct ConnectVerdict {
    QString title;
    QString detail;
    bool operator==(const ConnectVerdict&) const = default;
};

class ConnectGuard {
public:
    virtual ~ConnectGuard() = default;
    /// None: the connect may go ahead.
    virtual std::optional<ConnectVerdict> checkBeforeConnect() = 0;
    /// Asks the panel again (rate-limited by the guard); none: allowed now.
    virtual QCoro::Task<std::optional<ConnectVerdict>> checkBeforeConnectFresh() = 0;
    /// The renewal dialog or an error toast for a verdict that still blocks.
    virtual void promptBlockedConnect(const ConnectVerdict& verdict) = 0;
    virtual void startGuard() = 0;
    virtual void stopGuard() = 0;
};

} // namespace kestivo
