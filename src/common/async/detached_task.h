#pragma once

// Starts a coroutine nobody waits for. Its failure has no caller: it goes to
// the unhandled-error handler instead of vanishing.

#include "common/async/unhandled_error.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace kestivo {

namespace detail {
template <typename T> QCoro::Task<> runDetachedTask(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        reportUnhandledError(std::current_exception());
    }
}
} // namespace detail

template <typename T> void detachTask(QCoro::Task<T>&& task)
{
    detail::runDetachedTask<T>(std::move(task));
}

/// Awaits the task while holding owner, so that the object a detached task
/// works on outlives it.
template <typename T> QCoro::Task<T> heldBy([[maybe_unused]] std::shared_ptr<void> owner, QCoro::Task<T> task)
{
    co_return co_await std::move(task);
}

} // namespace kestivo
