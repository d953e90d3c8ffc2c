#pragma once

// The one process-wide record of rebuilds of the data path (a core
// reconfiguration, a tunnel start or stop). Work that rebuilds the path runs
// inside track(); the epoch moves on at each rebuild; the path counts as
// settled 800 ms after the last open rebuild ended.

#include "common/async/completer.h"
#include "common/async/owner_token.h"
#include "common/async/scheduler.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

class NetworkTransitionGate {
public:
    static constexpr std::chrono::milliseconds kSettleDelay { 800 };
    static constexpr std::chrono::seconds kSettleWaitLimit { 8 };
    static constexpr std::chrono::seconds kRecentWindow { 10 };

    /// The process-wide gate, on the system clock.
    static NetworkTransitionGate& instance();

    explicit NetworkTransitionGate(Scheduler& scheduler);
    ~NetworkTransitionGate();
    NetworkTransitionGate(const NetworkTransitionGate&) = delete;
    NetworkTransitionGate& operator=(const NetworkTransitionGate&) = delete;

    void begin();
    /// An end without a begin is ignored.
    void end();

    /// The body is its caller's work: its result reaches the caller also
    /// when the gate went meanwhile, which then is not touched again.
    template <typename T> QCoro::Task<T> track(std::function<QCoro::Task<T>()> body)
    {
        const OwnerWatch watch = m_owner.watch();
        begin();
        try {
            if constexpr (std::is_void_v<T>) {
                co_await body();
                if (!watch.gone())
                    end();
                co_return;
            } else {
                T result = co_await body();
                if (!watch.gone())
                    end();
                co_return result;
            }
        } catch (...) {
            if (!watch.gone())
                end();
            throw;
        }
    }

    bool transitioning() const;
    /// True when it waited for a rebuild (at most 8 s); false at once when
    /// nothing is being rebuilt.
    QCoro::Task<bool> waitUntilSettled();
    bool recentlyTransitioned() const;
    /// The panel client's question before replaying a failed request: true
    /// when it waited for a rebuild, else whether one ended just now.
    QCoro::Task<bool> settleForReplay();
    qint64 epoch() const { return m_epoch; }

private:
    void cancelSettleTimer();

    Scheduler& m_scheduler;
    int m_depth = 0;
    qint64 m_epoch = 0;
    std::shared_ptr<Completer<bool>> m_settled;
    std::shared_ptr<ScheduledCall> m_settleTimer;
    std::optional<Scheduler::TimePoint> m_lastEndedAt;
    OwnerToken m_owner;
};

} // namespace kestivo
