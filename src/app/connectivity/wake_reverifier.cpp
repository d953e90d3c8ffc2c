/*
 * Checks the core after a wake-up and repairs what the sleep broke. reverifyCoreAfterWake() sets
 * m_running and queues reverify(), which wraps check() so that the flag is cleared after success
 * and failure alike.
 */
#include "app/connectivity/wake_reverifier.h"

#include "app/connect/vpn_lifecycle.h"
#include "app/controller/app_controller.h"
#include "common/humanize_error.h"
#include "core/facade/mihomo_core.h"

namespace kestivo {

namespace {

QString answerText(bool answer)
{
    return answer ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

WakeReverifier::WakeReverifier(AppController& controller)
    : m_controller(controller)
{ }

bool WakeReverifier::connected() const
{
    return m_controller.lifecycle().startTime().has_value();
}

QCoro::Task<> WakeReverifier::reverifyCoreAfterWake(bool flushOnAlive)
{
    if (!connected() || m_running)
        co_return;
    // Set before queuing, so a second wake-up is dropped even while the first check still waits
    // for its turn.
    m_running = true;
    auto job = [this, flushOnAlive] { return reverify(flushOnAlive); };
    co_await m_controller.status().runSerialized(job);
}

QCoro::Task<> WakeReverifier::reverify(bool flushOnAlive)
{
    try {
        co_await check(flushOnAlive);
    } catch (...) {
        // The exception stops here; if it escaped, m_running would stay set and block later
        // checks.
        m_controller.log(QStringLiteral("[wake] 重验核失败(忽略,下次用户操作会兜底): ")
                         + errorText(std::current_exception()));
    }
    m_running = false;
}

QCoro::Task<> WakeReverifier::check(bool flushOnAlive)
{
    // Asked again because a disconnect may have run while this job waited in the chain; the
    // question after coreAlive() covers the same change during that call.
    if (!connected())
        co_return;
    const bool alive = co_await m_controller.core().coreAlive();
    if (!connected())
        co_return;
    if (alive) {
        if (!flushOnAlive)
            co_return;
        m_controller.log(QStringLiteral("[wake] 唤醒,核仍活;清 DNS 缓存 + 陈旧连接让新链路重拨"));
        const bool dns = co_await m_controller.core().flushDnsCache();
        const bool connections = co_await m_controller.core().closeConnections();
        // A failed clearing is only logged, and the address check follows regardless.
        if (!dns || !connections)
            m_controller.log(QStringLiteral("[wake] 清缓存: dns=") + answerText(dns) + QStringLiteral(" conn=")
                             + answerText(connections));
        m_controller.addCheckIpNumDebounce();
        co_return;
    }
    m_controller.log(QStringLiteral("[wake] 唤醒后核已死(睡眠/后台中被回收),整重启"));
    // Has to precede the setup, since a configuration applied to the dead core does not count for
    // its successor.
    m_controller.core().invalidateAppliedConfig();
    std::exception_ptr failure;
    try {
        co_await m_controller.setupClashConfig();
    } catch (...) {
        failure = std::current_exception();
    }
    // Called outside the handler because C++ forbids co_await inside a catch block.
    if (failure)
        co_await m_controller.coreConfig().resetIfConnectedCoreDead(QStringLiteral("wake"), failure, true);
}

} // namespace kestivo
