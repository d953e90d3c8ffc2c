#pragma once

// Memory freed after a burst of work (a subscription parsed, a profile's
// configuration built and applied, the pages compiled) mostly stays with the
// allocator: glibc hands back only the free top of a heap on its own, and
// the many small blocks freed below live objects keep whole pages resident.
// After such work the program asks for a trim; requests close together make
// one, run once the burst has settled.

#include "common/async/scheduler.h"

#include <chrono>
#include <functional>
#include <memory>

namespace kestivo {

/// Gives the allocator's free pages in every heap back to the system.
void releaseFreeHeapPages();

class HeapTrim {
public:
    static constexpr std::chrono::milliseconds kSettle { 2000 };

    explicit HeapTrim(Scheduler& scheduler = Scheduler::system(), std::function<void()> trim = releaseFreeHeapPages);
    ~HeapTrim();
    HeapTrim(const HeapTrim&) = delete;
    HeapTrim& operator=(const HeapTrim&) = delete;

    /// Trims once kSettle has passed without another request.
    void request();

private:
    Scheduler& m_scheduler;
    std::function<void()> m_trim;
    std::shared_ptr<ScheduledCall> m_pending;
};

/// The process-wide trim, created on first use.
HeapTrim& heapTrim();

} // namespace kestivo
