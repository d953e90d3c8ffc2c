/*
 * Records whether the connection counts as started and repeats a list of tasks while it does.
 * handleStart() and handleStop() run their bodies through the network transition gate: a start
 * asks the listener until it answers, sets the start time and enters the loop, and a stop undoes
 * both. Two counters guard the suspended steps: m_pendingStartToken tells a start that it was
 * given up, m_loopGeneration tells a run of ticks that its loop has ended.
 */
#include "app/connect/vpn_lifecycle.h"

#include "common/async/detached_task.h"
#include "common/async/flow_await.h"
#include "common/async/network_transition_gate.h"
#include "common/log/common_print.h"
#include "common/log/crash_reporter.h"
#include "core/facade/mihomo_core.h"
#include "l10n/app_localizations.h"
#include "state/global_state.h"

namespace kestivo {

namespace {
// Includes the first request: 9 requests have 8 pauses between them, at 400 ms each 3.2 s of
// waiting.
constexpr int kListenerRequests = 9;
}

VpnLifecycleService::Services VpnLifecycleService::defaultServices()
{
    return {
        .startListener = [] { return mihomoCore().startListener(); },
        .stopListener = [] { return mihomoCore().stopListener(); },
        .showError =
            [](const QString& text) {
                if (auto* controller = globalState().appController())
                    controller->showNotifier(text, ToastKind::error);
            },
        .reportIssue
        = [](const QString& type, const QString& detail) { CrashReporter::instance().reportIssue(type, detail); },
        .log = [](const QString& text) { commonPrint().log(text); },
    };
}

VpnLifecycleService& VpnLifecycleService::instance()
{
    static VpnLifecycleService service;
    return service;
}

VpnLifecycleService::VpnLifecycleService(Services services)
    : m_services(std::move(services))
{
    // Single shot, because startUpdateTasks() arms the next run after the ticks have ended: slow
    // ticks delay the loop and do not pile up.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { detachTask(startUpdateTasks()); });
}

void VpnLifecycleService::log(const QString& text) const
{
    m_services.log(text);
}

bool VpnLifecycleService::isStart() const
{
    // Strictly earlier: a start time equal to now gives false, and so does one in the future, as
    // after the clock was set back.
    return m_startTime && *m_startTime < now();
}

int VpnLifecycleService::cancelPendingStart()
{
    return m_pendingStartToken++;
}

QCoro::Task<> VpnLifecycleService::handleStart(QList<Tick> tasks)
{
    auto body = [this, tasks]() { return startBody(tasks); };
    co_await NetworkTransitionGate::instance().track<void>(body);
}

QCoro::Task<> VpnLifecycleService::handleStop()
{
    auto body = [this]() { return stopBody(); };
    co_await NetworkTransitionGate::instance().track<void>(body);
}

QCoro::Task<> VpnLifecycleService::startBody(QList<Tick> tasks)
{
    // Must be read before the first await, or a cancellation during it would go unnoticed.
    const int token = m_pendingStartToken;
    bool ready = co_await carryFlow(m_owner, m_services.startListener());
    // A stop, or the watchdog of the attempt, may come while the listener is
    // awaited: this start then belongs to an attempt that was given up, and
    // it neither opens the listener again nor reports its failure.
    for (int request = 1; !ready && token == m_pendingStartToken && request < kListenerRequests; ++request) {
        co_await sleepFor(m_owner.watch(), m_services.listenerRetryWait);
        if (token == m_pendingStartToken)
            ready = co_await carryFlow(m_owner, m_services.startListener());
    }
    // Comes before the look at ready, so a start that was given up shows no toast and sets no
    // start time, whatever the listener answered.
    if (token != m_pendingStartToken) {
        log(QStringLiteral("[handleStart] 启动已被取消,不进入已连接态"));
        co_return;
    }
    if (!ready) {
        m_startTime.reset();
        // Stopped means no loop polling the core either.
        stopUpdateTasks();
        log(QStringLiteral("[handleStart] 内核 ~3s 内仍未就绪,不进入已连接态"));
        m_services.showError(appLocalizations().text(QStringLiteral("connectFailedCoreNotReady")));
        m_services.reportIssue(QStringLiteral("core_not_ready"), QStringLiteral("listener_timeout_3s"));
        co_return;
    }
    // A repeated start while connected keeps the old time, so the run time goes on counting; the
    // generation moves all the same.
    if (!m_startTime)
        m_startTime = now();
    ++m_startGeneration;
    // Another start still waiting with the same token now counts as given up.
    ++m_pendingStartToken;
    co_await startUpdateTasks(std::move(tasks));
}

QCoro::Task<> VpnLifecycleService::stopBody()
{
    // The answer is not read: a listener that reports false still ends as stopped.
    co_await carryFlow(m_owner, m_services.stopListener());
    m_startTime.reset();
    stopUpdateTasks();
}

QCoro::Task<> VpnLifecycleService::startUpdateTasks(std::optional<QList<Tick>> tasks)
{
    if (loopArmed())
        co_return;
    // The run in progress will arm the timer itself, so just the list for the next run is
    // replaced. After a stop the numbers differ, say tick 3 and loop 4: the old run arms nothing,
    // and a new loop begins below.
    if (m_tickRunning && m_tickGeneration == m_loopGeneration) {
        if (tasks)
            m_updateTasks = std::move(*tasks);
        co_return;
    }
    if (tasks)
        m_updateTasks = std::move(*tasks);
    const int generation = m_loopGeneration;
    co_await executorUpdateTask();
    // A stop during the ticks moved the generation on; arming the timer now would revive the ended
    // loop.
    if (generation != m_loopGeneration)
        co_return;
    m_timer.start(m_services.tickInterval);
}

QCoro::Task<> VpnLifecycleService::executorUpdateTask()
{
    m_tickRunning = true;
    m_tickGeneration = m_loopGeneration;
    // Copied, because m_updateTasks can be replaced while a tick is suspended.
    const QList<Tick> tasks = m_updateTasks;
    try {
        for (const Tick& tick : tasks)
            co_await carryFlow(m_owner, tick());
    } catch (...) {
        // Once the owner is gone, so are the members, and the flag must not be written.
        if (!isOwnerGone(std::current_exception()))
            m_tickRunning = false;
        throw;
    }
    m_tickRunning = false;
}

void VpnLifecycleService::stopUpdateTasks()
{
    ++m_loopGeneration;
    m_timer.stop();
}

} // namespace kestivo
