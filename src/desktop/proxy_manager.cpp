/*
 * Applies proxy states to the desktop one at a time, in the order they arrive. deliver() drops a
 * repeated state, updateProxy() queues the rest, and a single runQueue() loop awaits step() for
 * each. A step either applies the proxy or releases it, and the marker carries the claim of
 * ownership between the two. At exit, drainForExit() turns the remaining steps into no-ops and
 * waits for the loop to end.
 */
#include "desktop/proxy_manager.h"

#include "common/async/completer.h"
#include "common/async/detached_task.h"
#include "common/log/common_print.h"
#include "common/log/crash_reporter.h"
#include "desktop/proxy_platform.h"
#include "l10n/app_localizations.h"

#include <exception>

namespace kestivo {

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString answerText(const std::optional<bool>& answer)
{
    return answer ? boolText(*answer) : QStringLiteral("null");
}

} // namespace

ProxyManager::ProxyManager(Services services)
    : m_services(std::move(services))
{ }

ProxyManager::~ProxyManager() = default;

void ProxyManager::log(const QString& text) const
{
    (m_services.log ? *m_services.log : commonPrint()).log(text);
}

QString ProxyManager::proxyPresence() const
{
    return m_services.proxy ? QStringLiteral("exists") : QStringLiteral("null");
}

void ProxyManager::initState()
{
    log(QStringLiteral("[ProxyManager] initState called, proxy=") + proxyPresence());
}

void ProxyManager::deliver(const ProxyState& next)
{
    // Stored before the comparison; the first state has no predecessor and so is always passed on.
    const std::optional<ProxyState> previous = std::exchange(m_previous, next);
    log(QStringLiteral("[ProxyManager] proxyStateProvider changed: prev=")
        + (previous ? boolText(previous->isStart) : QStringLiteral("null")) + QStringLiteral(", next=")
        + boolText(next.isStart) + QStringLiteral(", systemProxy=") + boolText(next.systemProxy));
    if (previous && *previous == next)
        return;
    updateProxy(next);
}

void ProxyManager::updateProxy(const ProxyState& state)
{
    m_queue.push_back(state);
    // A running loop picks up the new state itself. A second loop would let two steps change the
    // desktop's setting at once.
    if (!m_running)
        detachTask(runQueue());
}

QCoro::Task<> ProxyManager::runQueue()
{
    m_running = true;
    while (!m_queue.empty()) {
        const ProxyState state = m_queue.front();
        // Copied and removed before the await, because updateProxy() may append to the queue while
        // the step is suspended.
        m_queue.pop_front();
        // A failed step must not end the loop: m_running would stay true, later states would never
        // run and drain waiters would never wake.
        try {
            co_await step(state);
        } catch (const std::exception& error) {
            log(QStringLiteral("[ProxyManager] _updateProxy error: ") + QString::fromUtf8(error.what()));
        } catch (...) {
            log(QStringLiteral("[ProxyManager] _updateProxy error: unknown error"));
        }
    }
    m_running = false;
    // The list is emptied first, so a waiter resumed by complete() cannot alter the list being
    // walked.
    const auto waiters = std::exchange(m_drainWaiters, {});
    for (const auto& waiter : waiters)
        waiter->complete(true);
}

QCoro::Task<> ProxyManager::drainForExit()
{
    // Set before the check, so queued steps return at once; a step already past its own check runs
    // to its end.
    m_draining = true;
    if (!m_running)
        co_return;
    auto waiter = Completer<bool>::create();
    m_drainWaiters.push_back(waiter);
    co_await waiter->future();
}

QCoro::Task<> ProxyManager::step(ProxyState state)
{
    if (m_draining)
        co_return;
    log(QStringLiteral("[ProxyManager] _updateProxy called: isStart=") + boolText(state.isStart)
        + QStringLiteral(", systemProxy=") + boolText(state.systemProxy) + QStringLiteral(", port=")
        + QString::number(state.port) + QStringLiteral(", proxy=") + proxyPresence());

    if (state.isStart && state.systemProxy) {
        log(QStringLiteral("[ProxyManager] >>> Calling startProxy(port=") + QString::number(state.port)
            + QStringLiteral(", bypass=") + QString::number(state.bassDomain.size()) + QStringLiteral(" domains)"));
        // The marker goes down before the desktop's setting changes: a process
        // killed in between leaves a proxy that the next start, or the end of
        // the session, still knows as ours. An apply that ends with an error
        // may have changed the setting, so its marker stays for the next
        // release to judge.
        const std::optional<QString> markedBefore = m_services.marker.current();
        m_services.marker.set(state.port);
        // Three outcomes: true is applied, false is refused, and none means there is no proxy
        // service or it gave no answer. Only true keeps the new marker.
        std::optional<bool> answer;
        if (m_services.proxy)
            answer = co_await m_services.proxy->startProxy(state.port, state.bassDomain);
        log(QStringLiteral("[ProxyManager] <<< startProxy result: ") + answerText(answer));
        if (answer == true) {
            m_appliedPort = state.port;
            co_return;
        }
        // Puts back the earlier marker, if there was one, since that proxy may still be in force.
        // An exception from startProxy skips this line.
        m_services.marker.restore(markedBefore);
        log(QStringLiteral("[ProxyManager] startProxy 失败(result=") + answerText(answer)
            + QStringLiteral("),系统代理未生效"));
        m_services.showError(appLocalizations().text(QStringLiteral("systemProxyApplyFailed")));
        const QString type = QStringLiteral("sysproxy_apply_failed");
        const QString detail = QStringLiteral("linux");
        if (m_services.reportIssue)
            m_services.reportIssue(type, detail);
        else
            CrashReporter::instance().reportIssue(type, detail);
        co_return;
    }

    // From here on the state asks for no proxy: either the core is stopped or the system proxy is
    // switched off.
    m_appliedPort.reset();
    const std::optional<QString> marker = m_services.marker.current();
    if (!marker) {
        log(QStringLiteral("[ProxyManager] 没有本 App 设过系统代理的标记,不动用户的代理设置"));
        co_return;
    }
    std::optional<OsProxy> os;
    if (m_services.proxy)
        os = co_await m_services.proxy->readOsSystemProxy();
    const QStringList ours { *marker };
    // A proxy already off gets its own branch, as desktopProxyOwnership would also call it notOurs
    // and the log would blame another program.
    if (os && !os->enabled) {
        log(QStringLiteral("[ProxyManager] 系统代理已关闭,不动用户的代理设置"));
    } else if (desktopProxyOwnership(os, ours) == ProxyOwnership::notOurs) {
        // Reading os here is valid: ours holds one address, so an unreadable setting is judged
        // ours and goes to the branch below.
        log(QStringLiteral("[ProxyManager] 系统代理已被别的程序改成 ") + os->server + QStringLiteral(",不清除"));
    } else {
        log(QStringLiteral("[ProxyManager] >>> Calling stopProxy (isStart=") + boolText(state.isStart)
            + QStringLiteral(", systemProxy=") + boolText(state.systemProxy) + QStringLiteral(")"));
        if (m_services.proxy)
            co_await releaseOwnedProxy(*m_services.proxy, os, ours);
    }
    // Reached whether the proxy was released, already off or taken over, as in each case the claim
    // is over. An exception while reading or releasing skips it, so the marker remains for a later
    // release.
    m_services.marker.clear();
}

} // namespace kestivo
