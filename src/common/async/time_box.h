#pragma once

// Awaiting a task for at most a given time. When the time runs out first the
// awaiting caller gets a TimeoutException; the task itself is not stopped:
// it runs on, and what it ends with is dropped (its failure goes nowhere).

#include "common/async/completer.h"
#include "common/async/detached_task.h"

#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <stdexcept>
#include <type_traits>

namespace kestivo {

class TimeoutException : public std::runtime_error {
public:
    TimeoutException()
        : std::runtime_error("TimeoutException")
    { }
};

namespace time_box_detail {
template <typename T, typename R> QCoro::Task<> settle(QCoro::Task<T> task, std::shared_ptr<Completer<R>> done)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            done->complete(true);
        } else {
            auto value = co_await std::move(task);
            done->complete(std::move(value));
        }
    } catch (...) {
        done->completeError(std::current_exception());
    }
}
} // namespace time_box_detail

template <typename T> QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    using R = std::conditional_t<std::is_void_v<T>, bool, T>;
    auto done = Completer<R>::create();
    QTimer::singleShot(limit, Qt::PreciseTimer,
                       [done] { done->completeError(std::make_exception_ptr(TimeoutException())); });
    detachTask(time_box_detail::settle<T, R>(std::move(task), done));
    if constexpr (std::is_void_v<T>)
        co_await done->future();
    else
        co_return co_await done->future();
}

} // namespace kestivo
