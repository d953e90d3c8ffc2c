#pragma once

// At most one pending single-shot timer per FunctionTag: the shared mechanism
// of the debouncer and the throttler.

#include "enum/enums.h"

#include <QHash>

#include <chrono>
#include <functional>

class QTimer;

namespace kestivo {

class TaggedTimers {
public:
    TaggedTimers() = default;
    ~TaggedTimers();
    TaggedTimers(const TaggedTimers&) = delete;
    TaggedTimers& operator=(const TaggedTimers&) = delete;

    /// Starts a timer for tag (which must have none pending). When it fires, the
    /// entry is removed first and then fn runs under the caller's flow context;
    /// anything fn throws goes to the unhandled-error handler.
    void start(FunctionTag tag, std::chrono::milliseconds duration, std::function<void()> fn);
    /// Stops and forgets the tag's timer; its function does not run.
    void cancel(FunctionTag tag);
    bool contains(FunctionTag tag) const { return m_timers.contains(tag); }

private:
    QHash<FunctionTag, QTimer*> m_timers;
};

} // namespace kestivo
