#pragma once

// A one-shot result that many coroutines can await: the shared future that
// LatestWinsSerializer hands to every caller waiting behind a run. Each waiter
// resumes under the flow context it had when it began to wait.

#include "common/async/flow_context.h"

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kestivo {

template <typename T> class Completer : public std::enable_shared_from_this<Completer<T>> {
    static_assert(!std::is_void_v<T>, "Completer needs a result type");

public:
    static std::shared_ptr<Completer> create() { return std::shared_ptr<Completer>(new Completer()); }

    bool isCompleted() const { return m_value.has_value() || m_error; }

    void complete(T value)
    {
        if (isCompleted())
            return;
        m_value = std::move(value);
        resumeWaiters();
    }

    void completeError(std::exception_ptr error)
    {
        if (isCompleted())
            return;
        m_error = std::move(error);
        resumeWaiters();
    }

    /// A task that ends with the result (or error) once there is one.
    QCoro::Task<T> future()
    {
        auto self = this->shared_from_this(); // keeps the completer alive for this waiter
        co_return co_await Awaiter { self.get() };
    }

private:
    Completer() = default;

    struct Waiter {
        std::coroutine_handle<> handle;
        FlowContext context;
    };

    struct Awaiter {
        Completer* completer;
        bool await_ready() const noexcept { return completer->isCompleted(); }
        void await_suspend(std::coroutine_handle<> handle)
        {
            completer->m_waiters.push_back({ handle, FlowContext::current() });
        }
        T await_resume()
        {
            if (completer->m_error)
                std::rethrow_exception(completer->m_error);
            return *completer->m_value;
        }
    };

    void resumeWaiters()
    {
        auto waiters = std::exchange(m_waiters, {});
        for (auto& waiter : waiters) {
            FlowContextScope scope(waiter.context);
            waiter.handle.resume();
        }
    }

    std::optional<T> m_value;
    std::exception_ptr m_error;
    std::vector<Waiter> m_waiters;
};

} // namespace kestivo
