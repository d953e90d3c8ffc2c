#pragma once

// A clock that moves only when the test says so. Calls that fall due run in
// the order of their due times; what they start on the event loop (coroutine
// continuations) runs before time moves on.

#include "common/async/scheduler.h"

#include <QCoreApplication>

#include <map>

namespace kestivo::test {

class ManualScheduler : public Scheduler {
public:
    TimePoint now() const override { return m_now; }

    std::shared_ptr<ScheduledCall> callAfter(std::chrono::milliseconds delay, std::function<void()> fn) override
    {
        auto call = std::make_shared<Call>();
        call->fn = std::move(fn);
        m_calls.emplace(std::make_pair(m_now + delay, m_sequence++), call);
        return call;
    }

    /// Moves the clock on by `step`, running each call as its time comes.
    void advance(std::chrono::milliseconds step)
    {
        const TimePoint until = m_now + step;
        drainEvents();
        while (!m_calls.empty() && m_calls.begin()->first.first <= until) {
            auto node = m_calls.extract(m_calls.begin());
            m_now = node.key().first;
            if (!node.mapped()->cancelled) {
                node.mapped()->cancelled = true;
                node.mapped()->fn();
            }
            drainEvents();
        }
        m_now = until;
    }

    /// Calls still pending.
    std::size_t pending() const
    {
        std::size_t count = 0;
        for (const auto& [key, call] : m_calls)
            count += call->cancelled ? 0 : 1;
        return count;
    }

private:
    struct Call : ScheduledCall {
        std::function<void()> fn;
        bool cancelled = false;
        void cancel() override { cancelled = true; }
    };

    static void drainEvents()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    TimePoint m_now { std::chrono::hours(1) };
    std::uint64_t m_sequence = 0;
    std::multimap<std::pair<TimePoint, std::uint64_t>, std::shared_ptr<Call>> m_calls;
};

} // namespace kestivo::test
