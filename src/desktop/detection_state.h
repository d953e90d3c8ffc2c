#pragma once

// Which address and country the traffic leaves from, asked of public
// IP-information services after each connect, node switch or other change
// the application flags. A check that finds no exit while connected on a
// live local network counts the node as unreachable: the subscription guard
// is told, and the check is retried after 20 s and again 60 s later.

#include "common/async/owner_token.h"
#include "common/async/scheduler.h"
#include "common/cancel_token.h"
#include "common/reactive.h"
#include "common/required.h"
#include "models/ip_info.h"
#include "models/result.h"
#include "models/view_states.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

class DetectionState {
public:
    struct Services {
        /// The application state is initialised.
        Required<bool()> initialized;
        /// The core connection is up.
        Required<bool()> connected;
        Required<QCoro::Task<Result<IpInfo>>(CancelToken)> checkIp;
        Required<QCoro::Task<bool>()> hasPhysicalNetwork;
    };
    /// The global state, the process-wide request helper and the
    /// connectivity probe.
    static Services defaultServices();

    static constexpr std::chrono::milliseconds kDebounce { 1200 };
    static constexpr std::chrono::milliseconds kEmptySettle { 300 };
    static constexpr std::chrono::seconds kFirstRetry { 20 };
    static constexpr std::chrono::seconds kSecondRetry { 60 };

    explicit DetectionState(Services services = defaultServices(), Scheduler& scheduler = Scheduler::system());
    ~DetectionState();
    DetectionState(const DetectionState&) = delete;
    DetectionState& operator=(const DetectionState&) = delete;

    /// A check 1.2 s after the last of a burst of calls; resets the retries.
    void startCheck();
    /// The subscription guard's reaction to an unreachable exit; not awaited.
    void setUnreachableCallback(std::function<QCoro::Task<>()> callback) { m_unreachable = std::move(callback); }

    const std::shared_ptr<reactive::Source<NetworkDetectionState>>& state() const { return m_state; }
    /// The information shown was obtained while connected.
    bool exitConfirmed() const { return m_exitConfirmed; }
    /// The last check while connected found no exit on a live network.
    bool exitUnreachable() const { return m_exitUnreachable; }

private:
    QCoro::Task<> checkIp();
    void publish(bool loading, bool testing, std::optional<IpInfo> info);
    void publishTesting(bool testing);
    void cancel(std::shared_ptr<ScheduledCall>& call);

    Services m_services;
    Scheduler& m_scheduler;
    std::shared_ptr<reactive::Source<NetworkDetectionState>> m_state;
    std::optional<bool> m_lastConnected;
    bool m_exitConfirmed = false;
    bool m_exitUnreachable = false;
    std::function<QCoro::Task<>()> m_unreachable;
    std::optional<CancelToken> m_token;
    /// Moves on with each check; an answer of an older one is dropped.
    quint64 m_generation = 0;
    int m_retryStep = 0;
    std::shared_ptr<ScheduledCall> m_debounce;
    std::shared_ptr<ScheduledCall> m_retryTimer;
    std::shared_ptr<ScheduledCall> m_settleTimer;
    OwnerToken m_owner;
};

/// The process-wide detection.
DetectionState& detectionState();

} // namespace kestivo
