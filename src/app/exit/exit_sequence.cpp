#include "app/exit/exit_sequence.h"

#include "common/async/time_box.h"
#include "common/humanize_error.h"
#include "common/log/common_print.h"
#include "desktop/proxy_manager.h"
#include "desktop/proxy_platform.h"

#include <stdexcept>

namespace kestivo {

namespace {

/// Whether the server text names exactly this host and port, alone or among
/// per-scheme entries: "127.0.0.1:1080" is not held by "127.0.0.1:10808",
/// another program's port.
bool holdsAddress(const QString& server, const QString& address)
{
    const auto isDigitAt
        = [&server](qsizetype index) { return index >= 0 && index < server.size() && server.at(index).isDigit(); };
    for (qsizetype at = server.indexOf(address); at >= 0; at = server.indexOf(address, at + 1)) {
        if (!isDigitAt(at - 1) && !isDigitAt(at + address.size()))
            return true;
    }
    return false;
}

} // namespace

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
            const bool ours = co_await proxyStillOurs();
            if (ours) {
                auto stopping = m_steps.proxy->stopProxy();
                const std::optional<bool> answer = co_await withTimeout(std::move(stopping), m_steps.boxes.proxyOff);
                if (answer != true)
                    throw std::runtime_error(answer ? "stopProxy answered false" : "stopProxy gave no answer");
            } else {
                log(QStringLiteral("[handleExit] 系统代理不是本 App 设的(或已被别的程序改掉),不关"));
            }
        }
        m_steps.marker.clear();
    } catch (...) {
        log(QStringLiteral("[handleExit] stopProxy 失败: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<bool> ExitSequence::proxyStillOurs()
{
    QStringList ourAddresses;
    if (const std::optional<QString> marked = m_steps.marker.current())
        ourAddresses.append(*marked);
    if (m_steps.proxyManager) {
        if (const std::optional<int> applied = m_steps.proxyManager->appliedPort())
            ourAddresses.append(WindowsSysProxyMarker::address(*applied));
    }
    if (ourAddresses.isEmpty())
        co_return false;
    std::optional<OsProxy> os;
    try {
        auto reading = m_steps.proxy->readOsSystemProxy();
        os = co_await withTimeout(std::move(reading), m_steps.boxes.proxyRead);
    } catch (...) {
        log(QStringLiteral("[handleExit] 读系统代理失败: ") + errorText(std::current_exception()));
    }
    // Unreadable: nothing says another program took it over, and a proxy
    // left pointing at the ended core would cut the desktop off.
    if (!os)
        co_return true;
    if (!os->enabled)
        co_return false;
    for (const QString& address : ourAddresses) {
        if (holdsAddress(os->server, address))
            co_return true;
    }
    co_return false;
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
        co_await withTimeout(std::move(stopping), m_steps.boxes.helperStop);
    } catch (...) {
        // The helper service may not be there at all.
    }
}

} // namespace kestivo
