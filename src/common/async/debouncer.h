#pragma once

// Runs a function once, after a quiet period with no further call for the
// same tag. The function runs under the flow context of the call that
// scheduled it; its arguments travel in its captures.

#include "common/async/tagged_timers.h"

namespace kestivo {

class Debouncer {
public:
    static constexpr std::chrono::milliseconds kDefaultDuration { 600 };

    /// Replaces any pending call for tag; fn runs after duration without another call.
    void call(FunctionTag tag, std::function<void()> fn, std::chrono::milliseconds duration = kDefaultDuration);
    /// Drops the pending call for tag, if any; its function does not run.
    void cancel(FunctionTag tag) { m_timers.cancel(tag); }
    bool isPending(FunctionTag tag) const { return m_timers.contains(tag); }

private:
    TaggedTimers m_timers;
};

/// The process-wide debouncer, created on first use.
Debouncer& debouncer();

} // namespace kestivo
