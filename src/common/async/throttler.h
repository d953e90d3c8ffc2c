#pragma once

// The first call of a burst wins: it opens a window of the given duration and
// its function runs when the window ends; later calls within the window are
// dropped and do not extend it.

#include "common/async/tagged_timers.h"

namespace kestivo {

class Throttler {
public:
    /// Returns true when a window for tag is already open (fn is dropped);
    /// false when this call opened one.
    bool call(FunctionTag tag, std::function<void()> fn, std::chrono::milliseconds duration);
    void cancel(FunctionTag tag) { m_timers.cancel(tag); }
    bool isPending(FunctionTag tag) const { return m_timers.contains(tag); }

private:
    TaggedTimers m_timers;
};

/// The process-wide throttler, created on first use.
Throttler& throttler();

} // namespace kestivo
