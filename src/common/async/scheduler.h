#pragma once

// The clock and one-shot timers that timing logic runs on. The system one is
// the monotonic clock with Qt timers on the calling thread's event loop;
// tests put a clock of their own in its place and move time by hand.

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace kestivo {

/// A pending call; cancel() keeps it from running (no effect once it ran).
class ScheduledCall {
public:
    virtual ~ScheduledCall() = default;
    virtual void cancel() = 0;
};

class Scheduler {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Scheduler() = default;
    virtual TimePoint now() const = 0;
    /// Runs fn once, on the event loop, after the delay.
    virtual std::shared_ptr<ScheduledCall> callAfter(std::chrono::milliseconds delay, std::function<void()> fn) = 0;

    /// The monotonic clock and QTimer.
    static Scheduler& system();
};

/// Ends after the delay on the scheduler's clock.
QCoro::Task<> sleepOn(Scheduler& scheduler, std::chrono::milliseconds delay);

} // namespace kestivo
