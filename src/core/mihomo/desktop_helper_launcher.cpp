/*
 * Starts the core through the helper, decides when it is usable and then polls it. start() goes
 * through the request, the check of the port's listeners, the version probe and the mixed port
 * check before it reports running; a failure fills m_lastError and ends in fail(). From then on a
 * timer runs healthPass(), which turns repeated misses into a crash. Both look at m_closed or
 * m_state again after a probe, since stop() can run while they are suspended, and both need the
 * launcher to be held by a shared pointer.
 */
#include "core/mihomo/desktop_helper_launcher.h"

#include "common/async/detached_task.h"
#include "common/async/flow_await.h"
#include "common/log/common_print.h"
#include "common/log/crash_reporter.h"
#include "common/log/ignored_failure.h"
#include "common/loopback_listeners.h"
#include "core/helper/helper_client.h"
#include "core/mihomo/desktop_mihomo_process.h"

#include <QElapsedTimer>

#include <unistd.h>

namespace kestivo {

DesktopHelperLauncher::DesktopHelperLauncher(std::shared_ptr<MihomoController> controller, QString homeDir,
                                             HelperClient* helper, Timing timing)
    : m_controller(std::move(controller))
    , m_homeDir(std::move(homeDir))
    , m_helper(helper)
    , m_timing(timing)
{
    // A timer slot cannot await, so each pass runs detached.
    connect(&m_healthTimer, &QTimer::timeout, this, [this] { detachTask(healthPass()); });
}

CoreDiagnosticTags DesktopHelperLauncher::diagnosticTags() const
{
    // start() does not reset m_probeAttempts, so the count covers all starts of this launcher.
    return {
        { QStringLiteral("core_spawned_by"), QStringLiteral("helper") },
        { QStringLiteral("core_probe_attempts"), QString::number(m_probeAttempts) },
        { QStringLiteral("core_last_probe_error"), m_controller->lastProbeError().value_or(QStringLiteral("none")) },
    };
}

void DesktopHelperLauncher::setState(MihomoState state)
{
    m_state = state;
    // Once the launcher is closed the state still changes, but without a signal.
    if (!m_closed)
        Q_EMIT stateChanged(state);
}

QCoro::Task<bool> DesktopHelperLauncher::fail()
{
    // Callers fill m_lastError first, so it is in place when stateChanged is emitted.
    setState(MihomoState::crashed);
    co_return false;
}

QCoro::Task<bool> DesktopHelperLauncher::start(QString configPath)
{
    auto keep = shared_from_this();
    setState(MihomoState::starting);
    const QStringList args { QStringLiteral("-d"), m_homeDir, QStringLiteral("-f"), configPath };
    bool ok = co_await m_helper->startCoreByHelper(args);
    // Tried a second time for this one refusal only, and only if the marker could be adopted;
    // other errors go straight to the failure below.
    if (!ok && m_helper->lastStartError().contains(QLatin1String("-d outside data dir (no .helper_auth)"))
        && m_helper->adoptLegacyHelperAuthMarker()) {
        commonPrint().log(
            QStringLiteral("[core] TUN 组件要数据目录里的 .helper_auth(老方式装的组件被升级),已补上,重试"));
        ok = co_await m_helper->startCoreByHelper(args);
        CrashReporter::instance().reportIssue(QStringLiteral("helper_legacy_marker_adopted"),
                                              ok ? QStringLiteral("ok") : QStringLiteral("still_failed"));
    }
    if (!ok) {
        const QString error = m_helper->lastStartError();
        m_lastError = QStringLiteral("root helper 拒绝/未能拉起内核")
            + (error.isEmpty() ? QStringLiteral("(核 SHA256 不匹配 baked TOKEN、helper 未授权、或提权失败)")
                               : QStringLiteral(": ") + error);
        co_return co_await fail();
    }

    // The clock starts once the helper has accepted, so the time spent on its call and the retry
    // does not eat into the deadline.
    QElapsedTimer sinceAccepted;
    sinceAccepted.start();
    bool listenerChecked = false;
    while (true) {
        if (m_closed)
            co_return false;
        // Looked at once per round: a probe under way is finished first, so the wait can run
        // somewhat past readyDeadline.
        if (sinceAccepted.elapsed() >= m_timing.readyDeadline.count()) {
            m_lastError = QStringLiteral("helper 已拉起内核但 10s 内控制面(external-controller)未就绪"
                                         "(可能被配置卡住/端口被占/防火墙拦截)");
            const QString tail = co_await m_helper->helperCoreLogTail();
            if (!tail.isEmpty())
                commonPrint().log(QStringLiteral("[core] root 核最后的输出:\n") + tail);
            co_return co_await fail();
        }
        // The helper runs the core as the owner of our home (older helpers ran
        // it as their own user); the secret goes only to a listener of one of
        // those users, never to whoever took the port first.
        if (!listenerChecked && m_controller->tcpPort()) {
            const quint16 port = *m_controller->tcpPort();
            const QList<LoopbackListener> listeners = loopbackListeners(port);
            // Nothing listens yet. The round uses up time but does not count as a probe.
            if (listeners.isEmpty()) {
                co_await sleepFor(m_timing.probePause);
                continue;
            }
            // All listeners must qualify: a single other uid among several is enough to stop the
            // core and fail.
            for (const LoopbackListener& listener : listeners) {
                if (listener.uid != m_helper->trustedListenerOwner() && listener.uid != ::geteuid()) {
                    m_lastError = QStringLiteral("内核控制端口被其他程序占用: controller port 127.0.0.1:%1 is held by "
                                                 "uid %2: bind: address already in use")
                                      .arg(port)
                                      .arg(listener.uid);
                    commonPrint().log(QStringLiteral("[core] ") + *m_lastError);
                    co_await m_helper->stopCoreByHelper();
                    co_return co_await fail();
                }
            }
            // Once passed, the check is not repeated for later probes of this start.
            listenerChecked = true;
        }
        ++m_probeAttempts;
        const auto version = co_await m_controller->getVersion();
        if (m_closed)
            co_return false;
        // An answer alone is not enough, as the core can serve its controller while the mixed port
        // could not be bound.
        if (version) {
            const auto bindError = co_await mixedPortBindError();
            if (m_closed)
                co_return false;
            if (!bindError) {
                setState(MihomoState::running);
                startHealthWatch();
                co_return true;
            }
            m_lastError = QStringLiteral("代理端口被其他程序占用: ") + *bindError;
            commonPrint().log(QStringLiteral("[core] ") + *m_lastError);
            co_await m_helper->stopCoreByHelper();
            co_return co_await fail();
        }
        co_await sleepFor(m_timing.probePause);
    }
}

QCoro::Task<std::optional<QString>> DesktopHelperLauncher::mixedPortBindError()
{
    try {
        co_await sleepFor(m_timing.mixedCheckDelay);
        const auto configs = co_await m_controller->getConfigs();
        // Only a mixed-port of 0 leads to a look at the log, and the result is then the last bind
        // error found there, if there is one. A value such as 7890 returns nothing. Reading it as
        // double makes 0 and 0.0 equal.
        if (configs && configs->is_object() && configs->contains("mixed-port") && (*configs)["mixed-port"].is_number()
            && (*configs)["mixed-port"].get<double>() == 0) {
            const QString tail = co_await m_helper->helperCoreLogTail();
            co_return mixedPortBindErrorIn(tail);
        }
    } catch (...) {
        // A check that throws counts as no bind error, so it does not bring down a core that has
        // already answered.
        logIgnoredFailure(u"core");
    }
    co_return std::nullopt;
}

void DesktopHelperLauncher::startHealthWatch()
{
    m_healthTimer.stop();
    m_missedProbes = 0;
    m_healthTimer.start(m_timing.healthInterval);
}

QCoro::Task<> DesktopHelperLauncher::healthPass()
{
    auto keep = shared_from_this();
    // Ticks that come while a probe is still waiting are skipped, so one slow probe counts as one
    // miss and not as several.
    if (m_state != MihomoState::running || m_probeInFlight)
        co_return;
    m_probeInFlight = true;
    try {
        const auto version = co_await m_controller->getVersion();
        // The state may have changed during the probe, for instance through stop(); its result is
        // then ignored.
        if (m_state == MihomoState::running) {
            if (version) {
                // Only misses in a row count: after miss, miss, answer, miss the count is 1, and
                // the crash needs it to reach 3.
                m_missedProbes = 0;
            } else if (++m_missedProbes >= kMissedProbeLimit) {
                m_healthTimer.stop();
                m_lastError = QStringLiteral("helper 起的内核已退出(连续 3 次探活失败)");
                setState(MihomoState::crashed);
            }
        }
    } catch (...) {
        logIgnoredFailure(u"core");
    }
    // Reached after an exception too; if the flag stayed set, no later pass would probe.
    m_probeInFlight = false;
}

QCoro::Task<> DesktopHelperLauncher::stop()
{
    auto keep = shared_from_this();
    // Stopped before the helper is asked, so the core's wanted end is not probed and taken for a
    // crash.
    m_healthTimer.stop();
    setState(MihomoState::stopping);
    co_await m_helper->stopCoreByHelper();
    setState(MihomoState::stopped);
    // Set last, so that stopped is still signalled; a start() waiting in its loop then returns
    // false at its next check.
    m_closed = true;
}

} // namespace kestivo
