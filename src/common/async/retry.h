#pragma once

// Awaits a task up to three times in a row, with no pause, for as long as the
// predicate holds for its result; returns the last result. A failure of the
// task or the predicate passes to the caller at once.

#include <QCoro/QCoroTask>

#include <functional>

namespace kestivo {

inline constexpr int kRetryAttempts = 3;

template <typename T> QCoro::Task<T> retry(std::function<QCoro::Task<T>()> task, std::function<bool(const T&)> retryIf)
{
    for (int attempts = 1;; ++attempts) {
        T result = co_await task();
        if (!retryIf(result) || attempts >= kRetryAttempts)
            co_return result;
    }
}

} // namespace kestivo
