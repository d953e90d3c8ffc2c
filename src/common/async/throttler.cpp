/*
 * Treats a pending tagged timer as the open window; the check comes before start(), which would
 * replace that timer and extend the window.
 */
#include "common/async/throttler.h"

namespace kestivo {

bool Throttler::call(FunctionTag tag, std::function<void()> fn, std::chrono::milliseconds duration)
{
    if (m_timers.contains(tag))
        return true;
    m_timers.start(tag, duration, std::move(fn));
    return false;
}

Throttler& throttler()
{
    static Throttler instance;
    return instance;
}

} // namespace kestivo
