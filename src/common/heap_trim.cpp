#include "common/heap_trim.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kestivo {

void releaseFreeHeapPages()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

HeapTrim::HeapTrim(Scheduler& scheduler, std::function<void()> trim)
    : m_scheduler(scheduler)
    , m_trim(std::move(trim))
{ }

HeapTrim::~HeapTrim()
{
    if (m_pending)
        m_pending->cancel();
}

void HeapTrim::request()
{
    if (m_pending)
        m_pending->cancel();
    m_pending = m_scheduler.callAfter(kSettle, [this] {
        m_pending.reset();
        m_trim();
    });
}

HeapTrim& heapTrim()
{
    // Never destroyed: a trim still pending when the program ends keeps its
    // timer, which outlives the event loop.
    static HeapTrim& trim = *new HeapTrim();
    return trim;
}

} // namespace kestivo
