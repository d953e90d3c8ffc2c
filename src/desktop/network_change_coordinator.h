#pragma once

// Turns a stream of network-change events into debounced, strictly serial
// runs of one handler, telling it whether the event handed over from one
// known network to another. A handler that overruns its time-out is left to
// finish; the next run waits for it (up to the same time-out) first.

#include "common/async/completer.h"
#include "common/async/owner_token.h"
#include "common/async/scheduler.h"
#include "common/config_document.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

class NetworkChangeCoordinator {
public:
    using Handler = std::function<QCoro::Task<>(bool handover)>;

    static constexpr std::chrono::seconds kDebounce { 1 };
    static constexpr std::chrono::seconds kHandlerTimeout { 15 };

    /// Logs to the application log unless `log` is given.
    explicit NetworkChangeCoordinator(Handler handler, LogFn log = {}, Scheduler& scheduler = Scheduler::system());
    ~NetworkChangeCoordinator();
    NetworkChangeCoordinator(const NetworkChangeCoordinator&) = delete;
    NetworkChangeCoordinator& operator=(const NetworkChangeCoordinator&) = delete;

    /// One platform event; `best` names the network now preferred, if known.
    void onNetworkEvent(const std::optional<QString>& best);

private:
    QCoro::Task<> fire();
    QCoro::Task<> runLoop();

    Handler m_handler;
    LogFn m_log;
    Scheduler& m_scheduler;
    std::optional<QString> m_lastBest;
    std::optional<QString> m_pendingBest;
    bool m_pending = false;
    bool m_running = false;
    std::shared_ptr<ScheduledCall> m_debounce;
    /// Completes when a handler call that overran its time-out ends.
    std::shared_ptr<Completer<bool>> m_tracked;
    OwnerToken m_owner;
};

} // namespace kestivo
