#include "desktop/network_change_coordinator.h"

#include "common/async/detached_task.h"
#include "common/exception_text.h"
#include "common/log/common_print.h"
#include "common/log/ignored_failure.h"

#include <exception>

namespace kestivo {

namespace {

/// Completes `done` when the task ends, with its error if it fails.
QCoro::Task<> completeWhenDone(QCoro::Task<> task, std::shared_ptr<Completer<bool>> done)
{
    try {
        co_await std::move(task);
    } catch (...) {
        done->completeError(std::current_exception());
        co_return;
    }
    done->complete(true);
}

/// Waits for `done` at most `limit`; false on time-out. Rethrows its error.
QCoro::Task<bool> waitAtMost(std::shared_ptr<Completer<bool>> done, Scheduler& scheduler,
                             std::chrono::milliseconds limit)
{
    auto first = Completer<bool>::create();
    auto timer = scheduler.callAfter(limit, [first] { first->complete(false); });
    auto relay = [](std::shared_ptr<Completer<bool>> from, std::shared_ptr<Completer<bool>> to) -> QCoro::Task<> {
        try {
            co_await from->future();
        } catch (...) {
            to->completeError(std::current_exception());
            co_return;
        }
        to->complete(true);
    };
    detachTask(relay(done, first));
    const bool inTime = co_await first->future();
    timer->cancel();
    co_return inTime;
}

} // namespace

NetworkChangeCoordinator::NetworkChangeCoordinator(Handler handler, LogFn log, Scheduler& scheduler)
    : m_handler(std::move(handler))
    , m_log(log ? std::move(log) : LogFn([](const QString& line) { commonPrint().log(line); }))
    , m_scheduler(scheduler)
{ }

NetworkChangeCoordinator::~NetworkChangeCoordinator()
{
    if (m_debounce)
        m_debounce->cancel();
}

void NetworkChangeCoordinator::onNetworkEvent(const std::optional<QString>& best)
{
    m_pendingBest = best;
    m_pending = true;
    if (m_debounce)
        m_debounce->cancel();
    m_debounce = m_scheduler.callAfter(kDebounce, [this, watch = m_owner.watch()] {
        if (!watch.gone())
            detachTask(fire());
    });
}

QCoro::Task<> NetworkChangeCoordinator::fire()
{
    m_debounce.reset();
    if (m_running)
        co_return; // the loop under way sees the pending flag
    m_running = true;
    // The loop may resume after the coordinator is gone: touch nothing then.
    const OwnerWatch watch = m_owner.watch();
    try {
        co_await runLoop();
    } catch (...) {
        if (!watch.gone())
            m_running = false;
        throw;
    }
    m_running = false;
}

QCoro::Task<> NetworkChangeCoordinator::runLoop()
{
    const OwnerWatch watch = m_owner.watch();
    while (m_pending) {
        bool handover = false;
        if (m_pendingBest) {
            const auto previous = std::exchange(m_lastBest, m_pendingBest);
            handover = previous && *previous != *m_pendingBest;
        }
        m_pending = false;

        if (auto tracked = m_tracked) {
            try {
                co_await carryFlow(m_owner, waitAtMost(tracked, m_scheduler, kHandlerTimeout));
            } catch (...) {
                if (watch.gone())
                    throw;
                // Already told: its time-out when it ran late, its failure where it is cleared.
            }
            if (m_tracked == tracked)
                m_tracked.reset();
        }

        auto done = Completer<bool>::create();
        detachTask(completeWhenDone(m_handler(handover), done));
        try {
            const bool inTime = co_await carryFlow(m_owner, waitAtMost(done, m_scheduler, kHandlerTimeout));
            if (!inTime) {
                m_log(QStringLiteral("[netchange] 处理超时(忽略): TimeoutException after %1 s")
                          .arg(kHandlerTimeout.count()));
                // The late call is not cancelled; it clears itself once done.
                m_tracked = done;
                auto clear = [](std::shared_ptr<Completer<bool>> late, NetworkChangeCoordinator* self,
                                OwnerWatch owner) -> QCoro::Task<> {
                    try {
                        co_await late->future();
                    } catch (...) {
                        logIgnoredFailure(u"netchange");
                    }
                    if (!owner.gone() && self->m_tracked == late)
                        self->m_tracked.reset();
                };
                detachTask(clear(done, this, watch));
            }
        } catch (...) {
            // The coordinator's own end unwinds; a handler's failure is logged.
            if (watch.gone())
                throw;
            m_log(QStringLiteral("[netchange] 处理失败(忽略): ") + exceptionText(std::current_exception()));
        }
        if (m_debounce)
            break; // an event arrived during the handler; its timer starts the next run
    }
}

} // namespace kestivo
