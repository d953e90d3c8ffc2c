#pragma once

// Runs an action on a target that may only become known a little later (the
// subscription address shortly after sign-in): three attempts, 0 s, 5 s and
// 15 s apart, each re-reading the target first.

#include "common/async/scheduler.h"
#include "common/log/ignored_failure.h"

#include <QCoro/QCoroTask>

#include <array>
#include <chrono>
#include <functional>
#include <optional>

namespace kestivo::subscription {

/// True once an attempt completed; false after the third. Never fails: each
/// attempt's error is logged and the next one tried, and the caller tells
/// its own failure.
template <typename T>
QCoro::Task<bool> retryWithReresolve(std::function<std::optional<T>()> resolve, std::function<bool(const T&)> skip,
                                     std::function<QCoro::Task<>(T)> attempt,
                                     Scheduler& scheduler = Scheduler::system())
{
    using namespace std::chrono_literals;
    static constexpr std::array<std::chrono::milliseconds, 3> kWaits { 0ms, 5000ms, 15000ms };
    for (const auto wait : kWaits) {
        if (wait.count() > 0)
            co_await sleepOn(scheduler, wait);
        std::optional<T> target = resolve();
        if (!target)
            continue;
        if (skip(*target))
            continue;
        try {
            co_await attempt(*target);
            co_return true;
        } catch (...) {
            logIgnoredFailure(u"reresolve");
        }
    }
    co_return false;
}

} // namespace kestivo::subscription
