#pragma once

// Failures that escape a function run from a timer or a detached flow have no
// caller to go to. They end here, where the application installs its handler
// (the crash reporter); an exception must never unwind through Qt's event loop.

#include <exception>
#include <functional>

namespace kestivo {

using UnhandledErrorHandler = std::function<void(std::exception_ptr)>;

/// Installs the process-wide handler; returns the previous one.
UnhandledErrorHandler setUnhandledErrorHandler(UnhandledErrorHandler handler);

/// Passes an error to the installed handler. Never throws.
void reportUnhandledError(std::exception_ptr error) noexcept;

/// Runs fn and reports anything it throws.
template <typename Fn> void runGuarded(Fn&& fn) noexcept
{
    try {
        fn();
    } catch (...) {
        reportUnhandledError(std::current_exception());
    }
}

} // namespace kestivo
