/*
 * Runs connects and disconnects one at a time, in the order they were asked for. updateStatus puts
 * a request in the queue, pumpChain works it off and hands each outcome to the caller that waits
 * for it. A connect passes the gate, arms the guardian and runs connectSequence under a time
 * limit; the failures it knows lead through failConnect back to the disconnected state. All steps
 * of an attempt share its generation number, by which one that was overtaken notices and stops. An
 * operation on the queue must not await updateStatus, as it would wait for itself.
 */
#include "app/connect/status_controller.h"

#include "app/connect/vpn_lifecycle.h"
#include "app/controller/app_controller.h"
#include "app/profiles/subscription_refresh_failed.h"
#include "common/async/detached_task.h"
#include "common/async/time_box.h"
#include "common/heap_trim.h"
#include "common/log/ignored_failure.h"
#include "common/log/log_cid.h"
#include "core/facade/mihomo_core.h"
#include "core/mihomo/core_error.h"
#include "desktop/connection_guardian.h"
#include "l10n/app_localizations.h"
#include "models/profile.h"
#include "state/global_state.h"
#include "state/holders/app_state_notifier.h"

namespace kestivo {

namespace {

/// The core runs, but another program holds the mixed port it was given.
class MixedPortInUse : public std::exception {
public:
    explicit MixedPortInUse(int heldPort)
        : port(heldPort)
    { }
    const char* what() const noexcept override { return "mixed port held by another program"; }
    int port = 0;
};

} // namespace

StatusController::StatusController(AppController& controller)
    : m_controller(controller)
{ }

QCoro::Task<> StatusController::updateStatus(bool isStart, bool userInitiated)
{
    // Done at once and not when the request's turn comes: the start it cancels may be the very one
    // that holds up the queue.
    if (!isStart)
        m_controller.lifecycle().cancelPendingStart();
    auto operation = [this, isStart, userInitiated]() { return updateStatusImpl(isStart, userInitiated); };
    co_await runSerialized(operation);
}

QCoro::Task<> StatusController::runSerialized(std::function<QCoro::Task<>()> operation)
{
    auto done = Completer<bool>::create();
    m_chain.push_back({ std::move(operation), done });
    // A QCoro task runs at once up to its first suspension, so the running flag is set before
    // another request can arrive and start a second pump.
    if (!m_chainRunning)
        detachTask(pumpChain());
    co_await done->future();
}

QCoro::Task<> StatusController::pumpChain()
{
    m_chainRunning = true;
    while (!m_chain.empty()) {
        // Moved into this coroutine's frame, where the operation and its captures live on while it
        // is suspended and new requests join the queue.
        Queued next = std::move(m_chain.front());
        m_chain.pop_front();
        try {
            co_await next.operation();
            next.done->complete(true);
        } catch (...) {
            // The caller sees its request's error; the chain goes on, unless
            // the error is the controller's own end.
            next.done->completeError(std::current_exception());
            if (isOwnerGone(std::current_exception()))
                throw;
        }
    }
    // Nothing is awaited between the empty test and this line, so no request from this thread can
    // slip in between and be left waiting.
    m_chainRunning = false;
}

QCoro::Task<> StatusController::updateStatusImpl(bool isStart, bool userInitiated)
{
    const QString cid = newLogCid(isStart ? QStringLiteral("connect") : QStringLiteral("disconnect"));
    auto body = [this, isStart, userInitiated]() { return updateStatusBody(isStart, userInitiated); };
    co_await runWithLogCid(cid, body);
}

// Kept apart from the queueing so that code already on the chain can call it directly, as
// CoreConfigApplier::resetIfConnectedCoreDead does with insideLock.
QCoro::Task<> StatusController::updateStatusBody(bool isStart, bool userInitiated)
{
    if (isStart)
        co_await connect(userInitiated);
    else
        co_await disconnect();
}

QCoro::Task<> StatusController::connect(bool userInitiated)
{
    const auto& services = m_controller.services();
    // Awaited into a variable: g++ 12 mishandles an await inside a condition.
    const bool allowed = co_await carryFlow(m_owner, services.gate.enforceBeforeConnect(userInitiated));
    // A refusal comes before the guardian is armed and the generation raised, so there is nothing
    // to take back.
    if (!allowed)
        co_return;
    // From here a crash of the client leaves a core and maybe the desktop's
    // proxy on it: the guardian gives them back.
    if (ConnectionGuardian* guardian = m_controller.desktop().guardian)
        guardian->arm();
    // Marks this attempt. If it is number 5 and fails, failConnect raises the count to 6, and a
    // sequence that still runs with 5 stops at its next check.
    const int generation = ++m_connectGeneration;
    const auto& l10n = appLocalizations();
    // The handlers below only note what to say, since C++ allows no co_await inside them; the stop
    // is awaited after the block.
    QString logLine;
    QString toast;
    QString portTaken;
    bool timedOut = false;
    try {
        co_await carryFlow(m_owner, withTimeout(connectSequence(generation), m_controller.deps().connectWatchdog));
        // A normal return does not prove a connection: the sequence also returns when its listener
        // never answered. Without a start time the guardian armed above has nothing to watch and
        // is stood down.
        if (current(generation) && m_controller.lifecycle().startTime())
            services.gate.startGuard();
        else if (!m_controller.lifecycle().startTime())
            standDownGuardian();
        heapTrim().request();
        co_return;
    } catch (const TimeoutException&) {
        timedOut = true;
        logLine = QStringLiteral("[updateStatus] 连接看门狗 60s 超时 → reap,作废本次连接 + 释放串行锁");
        toast = l10n.text(QStringLiteral("connectTimeoutReset"));
    } catch (const ProfileHasNoNodes&) {
        logLine = QStringLiteral("[updateStatus] 订阅无可用节点 → 复位断开态");
        toast = l10n.text(QStringLiteral("xboardNoAvailableNodes"));
    } catch (const SubscriptionRefreshFailed&) {
        logLine = QStringLiteral("[updateStatus] 订阅重拉失败(网络) → 复位断开态");
        toast = l10n.text(QStringLiteral("xboardNetworkConnectionFailed"));
    } catch (const CoreSetupException& error) {
        logLine = QStringLiteral("[updateStatus] 内核启动失败(") + error.errClass().value_or(QStringLiteral("unknown"))
            + QStringLiteral(") → 复位断开态");
        toast = coreSetupFailureHint(error);
    } catch (const MixedPortInUse& error) {
        logLine = QStringLiteral("[updateStatus] 代理端口 %1 被其他程序占用 → 复位断开态").arg(error.port);
        // The toast stays empty here; this text goes out once the stop is through, along with the
        // way to the port setting.
        portTaken = l10n.proxyPortInUse(error.port);
    }
    co_await failConnect(logLine, toast, timedOut);
    if (portTaken.isEmpty())
        co_return;
    // The way out is another port: the message leads to its setting.
    m_controller.services().offerMixedPortChange(portTaken);
}

QCoro::Task<> StatusController::failConnect(QString logLine, QString toast, bool timedOut)
{
    // Raised before the stop is awaited, so that the failed sequence can't go on with its steps
    // meanwhile.
    ++m_connectGeneration;
    auto& lifecycle = m_controller.lifecycle();
    if (timedOut)
        lifecycle.cancelPendingStart();
    m_controller.log(logLine);
    try {
        // The stop runs on the serial chain, so it gets a time limit of its own: one that hung
        // would block every later request.
        co_await carryFlow(m_owner, withTimeout(lifecycle.handleStop(), m_controller.deps().failureStopBox));
    } catch (...) {
        // Not passed on: the run time still has to be cleared and the guardian stood down,
        // whatever became of the stop.
        logIgnoredFailure(u"updateStatus");
    }
    m_controller.holders().get(runTimeProvider).setValue(std::nullopt);
    standDownGuardian();
    m_controller.showNotifier(toast, ToastKind::error);
}

void StatusController::standDownGuardian()
{
    if (ConnectionGuardian* guardian = m_controller.desktop().guardian)
        guardian->standDown();
}

QCoro::Task<> StatusController::connectSequence(int generation)
{
    auto& core = m_controller.core();
    // A core on the bootstrap configuration runs without the account's profile, so starting its
    // listener is not enough. Otherwise the set-up is skipped as long as the listener starts and
    // the mixed port is not held.
    bool needsSetup = core.bootstrapApplied() || !m_controller.currentProfile();
    if (!needsSetup) {
        const bool listening = co_await carryFlow(m_owner, core.startListener());
        needsSetup = !listening;
    }
    // Nothing may point at a mixed port that another program holds. When it
    // was held as this core started, a launch of its own takes it if it is
    // free by now.
    std::optional<bool> mixedBound;
    if (!needsSetup) {
        mixedBound = co_await carryFlow(m_owner, core.mixedPortBound());
        // An optional without a value does not equal false, so an unknown answer triggers no
        // set-up; only a definite false does.
        needsSetup = mixedBound == false;
    }
    if (needsSetup) {
        // An overtaken attempt must not replace the configuration of the core.
        if (!current(generation))
            co_return;
        core.invalidateAppliedConfig();
        co_await carryFlow(m_owner, m_controller.coreConfig().setupClashConfig());
        // Asked again because the set-up may have freed or taken the port; the earlier answer no
        // longer counts.
        mixedBound = co_await carryFlow(m_owner, core.mixedPortBound());
    }
    if (!current(generation))
        co_return;
    // Thrown before handleStart, so the lifecycle never starts on a port that belongs to another
    // program.
    if (mixedBound == false)
        throw MixedPortInUse(m_controller.global().config().patchClashConfig.mixedPort);
    auto& controller = m_controller;
    // The lambdas capture a reference, which binds to the controller itself and not to the local
    // name, so the ticks remain usable after this coroutine has ended.
    QList<VpnLifecycleService::Tick> ticks {
        [&controller]() -> QCoro::Task<> {
            controller.updateRunTime();
            co_return;
        },
        [&controller]() { return controller.updateTraffic(); },
    };
    co_await carryFlow(m_owner, m_controller.lifecycle().handleStart(ticks));
    if (!m_controller.lifecycle().startTime()) {
        // A start whose listener never answered leaves the client
        // disconnected, also when it was connected before: no run time
        // may keep the desktop proxy on the core's port.
        m_controller.holders().get(runTimeProvider).setValue(std::nullopt);
        co_return;
    }
    if (!current(generation))
        co_return;
    const auto profile = m_controller.currentProfile();
    const std::optional<qint64> modified = profile ? m_controller.profileLastModified(*profile) : std::nullopt;
    if (!current(generation))
        co_return;
    // With 1000 applied and 2000 on the profile, the body changed since the last set-up and is
    // applied again. Equal stamps, or one that is missing, lead to the address check only.
    if (modified && m_appliedProfileModified && *modified > *m_appliedProfileModified)
        m_controller.applyProfileDebounce(false);
    else
        m_controller.addCheckIpNumDebounce();
}

QCoro::Task<> StatusController::disconnect()
{
    const auto& services = m_controller.services();
    services.gate.stopGuard();
    co_await carryFlow(m_owner, m_controller.lifecycle().handleStop());
    // Cleared once the stop is through; done earlier, a tick of the running connection could fill
    // the figures again.
    m_controller.core().resetTraffic();
    auto& holders = m_controller.holders();
    holders.get(trafficsProvider).clear();
    holders.get(totalTrafficProvider).setValue(Traffic());
    // BootstrapCore takes an empty run time as not connected, so a value left here would keep it
    // from starting its core.
    holders.get(runTimeProvider).setValue(std::nullopt);
    // Stood down last, so the guardian stays armed for as long as the stop is under way.
    standDownGuardian();
    m_controller.addCheckIpNumDebounce();
}

QString coreSetupFailureHint(const CoreSetupException& error)
{
    // Shows the first line that is not blank: an error text of an empty line, "  port busy " and
    // further details gives "port busy". A text of blank lines falls through to the general
    // message.
    for (const QString& line : error.message().split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return appLocalizations().text(QStringLiteral("connectFailedCoreNotReady"));
}

} // namespace kestivo
