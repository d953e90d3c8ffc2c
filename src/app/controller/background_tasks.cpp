/*
 * Runs the periodic work as a chain of one-shot timers: start() arms the first, and each run arms
 * the next when it finishes, so timed runs don't overlap. A run goes through its steps in order,
 * and an error in one skips the rest of that run. The geo step keeps its last success in the
 * key-value store, while the failure count and time live in memory and are lost on restart. Each
 * awaited step is tied to the owner token, so a run whose object has gone ends without touching
 * members.
 */
#include "app/controller/background_tasks.h"

#include "common/async/detached_task.h"
#include "common/constant.h"
#include "common/exception_text.h"
#include "common/log/common_print.h"
#include "common/storage/key_value_store.h"

namespace kestivo {

BackgroundTasks::BackgroundTasks(Services services)
    : m_services(std::move(services))
{ }

BackgroundTasks::~BackgroundTasks()
{
    if (m_timer)
        m_timer->cancel();
}

Scheduler& BackgroundTasks::scheduler() const
{
    return m_services.scheduler ? *m_services.scheduler : Scheduler::system();
}

qint64 BackgroundTasks::nowMs() const
{
    return (m_services.now ? m_services.now() : QDateTime::currentDateTime()).toMSecsSinceEpoch();
}

void BackgroundTasks::log(const QString& text) const
{
    if (m_services.log)
        m_services.log(text);
    else
        commonPrint().log(text);
}

void BackgroundTasks::start()
{
    arm();
}

void BackgroundTasks::arm()
{
    if (m_timer)
        m_timer->cancel();
    m_timer = scheduler().callAfter(kPeriod, [this, watch = m_owner.watch()] {
        if (watch.gone())
            return;
        // The object goes in as a parameter because the coroutine frame keeps a copy; a capture
        // would die with the temporary lambda at the first suspension.
        detachTask([](BackgroundTasks* self) -> QCoro::Task<> {
            co_await self->runOnce();
            // The period counts from the end of a run.
            self->arm();
        }(this));
    });
}

QCoro::Task<> BackgroundTasks::runOnce()
{
    try {
        m_services.checkForUpdates();
        if (m_services.signedIn())
            m_services.refreshNoticesIfStale();
        co_await carryFlow(m_owner, m_services.autoUpdateProfiles());
        co_await autoUpdateGeoIfDue();
    } catch (...) {
        // Must come before the log call, which reads members. Rethrowing also skips the re-arm.
        if (isOwnerGone(std::current_exception()))
            throw;
        log(QStringLiteral("[autoUpdate] 本轮失败(不影响下一轮): ") + exceptionText(std::current_exception()));
    }
}

QCoro::Task<> BackgroundTasks::autoUpdateGeoIfDue()
{
    if (!m_services.connected())
        co_return;
    std::optional<QString> failure;
    try {
        auto store = m_services.store ? m_services.store() : KeyValueStore::shared();
        if (!store)
            throw std::runtime_error("the preferences are not open");
        const qint64 now = nowMs();
        // With a stored time of 0, a run at 604,799,999 ms still waits and one at 604,800,000 ms
        // updates.
        const auto last = store->getInt(kGeoKey);
        if (!last) {
            // The first update is due a week after the first connected run.
            co_await carryFlow(m_owner, store->writeInt(kGeoKey, now));
            co_return;
        }
        // A time later than now was taken while the clock was ahead: a wait
        // measured from it would last for as long as the clock was off.
        if (*last <= now && now - *last < kGeoIntervalMs)
            co_return;
        if (m_geoLastFailureMs && *m_geoLastFailureMs <= now) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(autoTaskBackoff(m_geoFailures));
            if (now - *m_geoLastFailureMs < wait.count())
                co_return;
        }
        auto answer = co_await carryFlow(m_owner, m_services.updateGeoDatabases());
        failure = answer;
        if (!failure) {
            // Stores the time read before the download. If the write throws, the run counts as
            // failed and the backoff applies.
            co_await carryFlow(m_owner, store->writeInt(kGeoKey, now));
            m_geoFailures = 0;
            m_geoLastFailureMs.reset();
            log(QStringLiteral("[geo] 自动更新 Geo 数据库完成"));
            co_return;
        }
    } catch (...) {
        if (isOwnerGone(std::current_exception()))
            throw;
        failure = exceptionText(std::current_exception());
    }
    ++m_geoFailures;
    // Read afresh, so the wait counts from the failure, however long the attempt took.
    m_geoLastFailureMs = nowMs();
    log(QStringLiteral("[geo] 自动更新失败(%1 分钟后再试): %2")
            .arg(autoTaskBackoff(m_geoFailures).count())
            .arg(*failure));
}

} // namespace kestivo
