#pragma once

// The one place that marks the connection started or stopped, and the
// update loop that ticks about once a second while connected. Starting
// needs a core that is already running: the service only makes sure its
// listener answers, records the start time and starts the loop. "Connected"
// everywhere in the client means a start time is held.

#include "common/async/owner_token.h"
#include "common/required.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

class VpnLifecycleService {
public:
    using Tick = std::function<QCoro::Task<>()>;

    struct Services {
        Required<QCoro::Task<bool>()> startListener;
        Required<QCoro::Task<bool>()> stopListener;
        /// An error toast.
        Required<void(const QString&)> showError;
        Required<void(const QString& type, const QString& detail)> reportIssue;
        Required<void(const QString&)> log;
        // optional: the wall clock when empty (the controller hands in its own clock later)
        std::function<QDateTime()> now {};
        std::chrono::milliseconds listenerRetryWait { 400 };
        std::chrono::milliseconds tickInterval { 1000 };
    };
    /// Over the process-wide core facade, toasts of the interface and the
    /// crash reporter.
    static Services defaultServices();

    /// The process-wide instance (vpnLifecycle).
    static VpnLifecycleService& instance();
    explicit VpnLifecycleService(Services services = defaultServices());
    VpnLifecycleService(const VpnLifecycleService&) = delete;
    VpnLifecycleService& operator=(const VpnLifecycleService&) = delete;

    const Services& services() const { return m_services; }
    void setServices(Services services) { m_services = std::move(services); }

    /// Inside a network transition: waits for the listener (9 requests,
    /// 400 ms apart), records the start time and starts the loop. A listener
    /// that never answers ends with one toast and no start time, without an
    /// error. A start whose pending-start token was moved meanwhile (by a
    /// stop or an abandoned attempt) records nothing.
    QCoro::Task<> handleStart(QList<Tick> tasks);
    /// Inside a network transition: stops the listener, clears the start
    /// time and ends the loop.
    QCoro::Task<> handleStop();
    /// Moves the pending-start token on; answers its previous value.
    int cancelPendingStart();

    bool isStart() const;
    const std::optional<QDateTime>& startTime() const { return m_startTime; }
    int startGeneration() const { return m_startGeneration; }

    /// The loop: runs the ticks now, then arms the next run 1 s after they
    /// ended. Does nothing while armed or while a tick runs.
    QCoro::Task<> startUpdateTasks(std::optional<QList<Tick>> tasks = std::nullopt);
    QCoro::Task<> executorUpdateTask();
    /// Ends the loop, also when a tick is running at this moment: that tick
    /// arms nothing afterwards.
    void stopUpdateTasks();
    bool loopArmed() const { return m_timer.isActive(); }

private:
    QCoro::Task<> startBody(QList<Tick> tasks);
    QCoro::Task<> stopBody();
    // In UTC: the run time reads the start at every tick, and a local time
    // looks its zone up (a stat of its file) at each conversion.
    QDateTime now() const { return m_services.now ? m_services.now() : QDateTime::currentDateTimeUtc(); }
    void log(const QString& text) const;

    Services m_services;
    std::optional<QDateTime> m_startTime;
    QList<Tick> m_updateTasks;
    QTimer m_timer;
    bool m_tickRunning = false;
    int m_pendingStartToken = 0;
    int m_startGeneration = 0;
    /// Moved on by every stop of the loop; a tick arms the next only when it
    /// is unchanged since the tick began.
    int m_loopGeneration = 0;
    int m_tickGeneration = 0;
    /// Last member: it goes first.
    OwnerToken m_owner;
};

} // namespace kestivo
