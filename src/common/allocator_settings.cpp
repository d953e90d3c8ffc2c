#include "common/allocator_settings.h"

// Any C library header defines __GLIBC__; without one the test below never
// holds and the settings are silently left out.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kestivo {

void applyAllocatorSettings()
{
#if defined(__GLIBC__)
    // glibc gives each thread that allocates at once a heap of its own (up to
    // eight per core), and each keeps its own free pages. The program's few
    // worker threads share two.
    ::mallopt(M_ARENA_MAX, 2);
    // A block of 128 KiB or more gets pages of its own, given back when it
    // is freed. glibc would otherwise raise that line to the size of each
    // large block freed, so the core's replies of megabytes (the groups, every
    // refresh) would then come from the heap and leave holes among the
    // long-lived blocks allocated while they were read.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

} // namespace kestivo
