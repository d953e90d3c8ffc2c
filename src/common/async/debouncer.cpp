#include "common/async/debouncer.h"

namespace kestivo {

void Debouncer::call(FunctionTag tag, std::function<void()> fn, std::chrono::milliseconds duration)
{
    m_timers.start(tag, duration, std::move(fn));
}

Debouncer& debouncer()
{
    static Debouncer instance;
    return instance;
}

} // namespace kestivo
