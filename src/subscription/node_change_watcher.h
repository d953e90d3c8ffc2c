#pragma once

// Re-downloads the current subscription when the panel's node list changed
// (an opaque fingerprint differs from the known one), when nodes fail in
// bulk (with a cool-down growing from 5 to 60 minutes), and refreshes one
// older than an hour in passing. Downloads made for other reasons adopt the
// fingerprint fetched alongside them, so that the next check does not pull
// again for a change they already covered. One check and one pull at a time.

#include "boardsdk/board_sdk.h"
#include "common/async/completer.h"
#include "common/async/scheduler.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <random>

namespace kestivo::subscription {

class NodeChangeWatcher {
public:
    struct Functions {
        /// The panel's node-list fingerprint against the known one.
        std::function<QCoro::Task<boardsdk::ServersCheck>(std::optional<QString> known)> fetch;
        std::function<void(QString line)> log;
        /// Updates the current profile from its address.
        std::function<QCoro::Task<>()> pull;
        /// The current subscription was last updated an hour ago or more.
        std::function<bool()> isStale;
        /// Empty: taken as present.
        std::function<QCoro::Task<bool>()> hasPhysicalNetwork;
        /// The local clock and the waits.
        Scheduler* scheduler = &Scheduler::system();
        /// The random wait before a fetch, 0 … 20000 ms; empty: uniform.
        std::function<std::chrono::milliseconds()> jitter;
    };

    explicit NodeChangeWatcher(Functions functions);
    /// Start-up hands in the panel client, controller and network functions;
    /// a session's end hands in none. A check waiting before its fetch ends
    /// then without fetching: what it would fetch with is gone.
    void setFunctions(Functions functions);

    /// True when a changed node list, or a stale subscription, was pulled again.
    QCoro::Task<bool> check();
    /// True when a re-pull ran and succeeded.
    QCoro::Task<bool> onNodesFailing(QString reason);
    /// Fetches the fingerprint alongside another download; never fails.
    QCoro::Task<> rebase();
    void commitRebase();
    void discardRebase();
    void reset();
    /// Fetching is paused after three failures in a row.
    bool disabled() const;
    static std::chrono::milliseconds failureCooldown(int count);

private:
    using TimePoint = Scheduler::TimePoint;
    QCoro::Task<bool> checkSteps(TimePoint now);
    QCoro::Task<bool> stalePull();
    QCoro::Task<bool> pull();
    void log(const QString& line) const;
    TimePoint now() const { return m_fn.scheduler->now(); }

    Functions m_fn;
    std::mt19937 m_random { std::random_device {}() };
    std::optional<QString> m_knownFingerprint;
    std::optional<TimePoint> m_lastCheckAt;
    int m_consecutiveFailures = 0;
    std::optional<TimePoint> m_pausedUntil;
    bool m_checking = false;
    bool m_pulling = false;
    std::optional<TimePoint> m_lastFailurePullAt;
    std::optional<TimePoint> m_lastStalePullAt;
    int m_failurePullCount = 0;
    std::optional<QString> m_pendingFingerprint;
    /// The wait of the check under way: true when its time came, false when
    /// the functions changed meanwhile.
    std::shared_ptr<Completer<bool>> m_wait;
};

/// Created on first use, kept for the life of the process.
NodeChangeWatcher& nodeChangeWatcher();

} // namespace kestivo::subscription
