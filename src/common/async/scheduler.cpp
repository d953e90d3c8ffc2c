/*
 * Implements the scheduler with the steady clock and self-deleting single-shot timers, and builds
 * an awaitable delay on top of it.
 */
#include "common/async/scheduler.h"

#include "common/async/completer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace kestivo {

namespace {

class TimerCall : public ScheduledCall {
public:
    explicit TimerCall(QTimer* timer)
        : m_timer(timer)
    { }
    ~TimerCall() override = default;
    void cancel() override
    {
        if (m_timer) {
            m_timer->stop();
            m_timer->deleteLater();
        }
    }

private:
    // Becomes null once the timer is deleted, so a cancel() after the call has run finds nothing
    // to stop. Dropping this handle does not cancel the timer.
    QPointer<QTimer> m_timer;
};

class SystemScheduler : public Scheduler {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }

    std::shared_ptr<ScheduledCall> callAfter(std::chrono::milliseconds delay, std::function<void()> fn) override
    {
        auto* timer = new QTimer();
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, fn = std::move(fn)] {
            // Requested before fn so that the timer is freed even if fn throws; deletion waits for
            // the event loop, so this lambda outlives the call.
            timer->deleteLater();
            fn();
        });
        timer->start(delay);
        return std::make_shared<TimerCall>(timer);
    }
};

} // namespace

Scheduler& Scheduler::system()
{
    static SystemScheduler scheduler;
    return scheduler;
}

QCoro::Task<> sleepOn(Scheduler& scheduler, std::chrono::milliseconds delay)
{
    auto done = Completer<bool>::create();
    auto call = scheduler.callAfter(delay, [done] { done->complete(true); });
    co_await done->future();
}

} // namespace kestivo
