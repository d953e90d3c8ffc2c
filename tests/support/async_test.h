#pragma once

// Helpers for tests that drive the event loop.

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include "support/qt_printers.h"

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace kestivo::test {

namespace detail {
template <typename T, typename Stored>
QCoro::Task<> settle(QCoro::Task<T> task, std::optional<Stored>* result, std::exception_ptr* error, bool* done,
                     QEventLoop* loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            result->emplace(true);
        } else {
            result->emplace(co_await std::move(task));
        }
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}
} // namespace detail

/// Runs the event loop until the task ends; returns its result or rethrows
/// its error.
template <typename T> T await(QCoro::Task<T>&& task)
{
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Stored> result;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    detail::settle<T, Stored>(std::move(task), &result, &error, &done, &loop);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

/// Runs the event loop until pred holds or the time is up; returns whether it held.
inline bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    // A state seen once counts: a short-lived process or a passing moment
    // must not turn into a failure by being looked at a second time.
    QDeadlineTimer deadline(timeout);
    while (!deadline.hasExpired()) {
        if (pred())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return pred();
}

/// Runs the event loop for the given time.
inline void spin(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace kestivo::test
