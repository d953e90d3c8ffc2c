/*
 * Runs the exit steps strictly one after another, from saving the preferences to closing the
 * window. Each step before the last has its own method, waits for its work only as long as its box
 * allows and deals with a failure itself, so that the next step still runs. The steps share
 * nothing but m_steps. Their order matters: the proxy is given back while the core is still
 * running.
 */
#include "app/exit/exit_sequence.h"

#include "common/async/time_box.h"
#include "common/humanize_error.h"
#include "common/log/common_print.h"
#include "desktop/proxy_manager.h"
#include "desktop/proxy_platform.h"

#include <stdexcept>

namespace kestivo {

ExitSequence::ExitSequence(Steps steps)
    : m_steps(std::move(steps))
{ }

void ExitSequence::log(const QString& text) const
{
    if (m_steps.log)
        m_steps.log(text);
    else
        commonPrint().log(text);
}

QCoro::Task<> ExitSequence::run()
{
    // Stored instead of handled in the catch, because co_await is not allowed in a handler and the
    // window has to close before the error is passed on. With the default boxes the steps before
    // that wait at most 2 + 8 + 5 + 8 + 3 + 3 = 29 seconds; closeWindow has no box.
    std::exception_ptr failure;
    try {
        co_await save();
        co_await releaseProxy();
        co_await shutdownCore();
        co_await stopHelperCore();
    } catch (...) {
        failure = std::current_exception();
    }
    if (m_steps.closeWindow)
        co_await m_steps.closeWindow();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> ExitSequence::save()
{
    if (!m_steps.savePreferences)
        co_return;
    try {
        auto saving = m_steps.savePreferences();
        co_await withTimeout(std::move(saving), m_steps.boxes.save);
    } catch (...) {
        log(QStringLiteral("[handleExit] savePreferences 超时/失败: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<> ExitSequence::releaseProxy()
{
    if (m_steps.proxyManager) {
        try {
            auto draining = m_steps.proxyManager->drainForExit();
            co_await withTimeout(std::move(draining), m_steps.boxes.proxyDrain);
        } catch (...) {
            // Steps still queued cannot set the proxy again: the manager
            // refuses them from now on.
        }
    }
    try {
        if (m_steps.proxy) {
            // Asked after the drain, so that a port applied by a step that was still finishing is
            // included. Without an address of ours the desktop's proxy is not read and os stays
            // empty.
            const QStringList ours = ourAddresses();
            std::optional<OsProxy> os;
            if (!ours.isEmpty())
                os = co_await readProxy();
            // Unreadable, the proxy still counts as ours: nothing says
            // another program took it over, and a proxy left pointing at
            // the ended core would cut the desktop off.
            if (desktopProxyOwnership(os, ours) != ProxyOwnership::notOurs) {
                auto releasing = releaseOwnedProxy(*m_steps.proxy, os, ours);
                const ProxyRelease released = co_await withTimeout(std::move(releasing), m_steps.boxes.proxyOff);
                // Thrown to reach the catch below, which skips marker.clear(): the marked address
                // stays on record while the proxy may still be set.
                if (released == ProxyRelease::failed)
                    throw std::runtime_error("the desktop proxy could not be given back");
            } else {
                log(QStringLiteral("[handleExit] 系统代理不是本 App 设的(或已被别的程序改掉),不关"));
            }
        }
        m_steps.marker.clear();
    } catch (...) {
        log(QStringLiteral("[handleExit] stopProxy 失败: ") + errorText(std::current_exception()));
    }
}

QStringList ExitSequence::ourAddresses() const
{
    // May end up empty, or hold the same address twice when the marker and the applied port agree.
    QStringList addresses;
    if (const std::optional<QString> marked = m_steps.marker.current())
        addresses.append(*marked);
    if (m_steps.proxyManager) {
        if (const std::optional<int> applied = m_steps.proxyManager->appliedPort())
            addresses.append(WindowsSysProxyMarker::address(*applied));
    }
    return addresses;
}

// Needs m_steps.proxy to be set; releaseProxy checks that before the call.
QCoro::Task<std::optional<OsProxy>> ExitSequence::readProxy()
{
    try {
        auto reading = m_steps.proxy->readOsSystemProxy();
        co_return co_await withTimeout(std::move(reading), m_steps.boxes.proxyRead);
    } catch (...) {
        log(QStringLiteral("[handleExit] 读系统代理失败: ") + errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<> ExitSequence::shutdownCore()
{
    if (!m_steps.shutdownCore)
        co_return;
    try {
        auto stopping = m_steps.shutdownCore();
        co_await withTimeout(std::move(stopping), m_steps.boxes.coreShutdown);
    } catch (...) {
        log(QStringLiteral("[handleExit] mihomoCore.shutdown 超时/失败: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<> ExitSequence::stopHelperCore()
{
    if (!m_steps.stopCoreByHelper)
        co_return;
    try {
        auto stopping = m_steps.stopCoreByHelper();
        // The bool result is not looked at, as the exit goes on either way.
        co_await withTimeout(std::move(stopping), m_steps.boxes.helperStop);
    } catch (...) {
        // The helper service may not be there at all.
    }
}

} // namespace kestivo
