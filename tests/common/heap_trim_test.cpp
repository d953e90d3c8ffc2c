#include "common/heap_trim.h"
#include "support/manual_scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

using namespace kestivo;
using namespace std::chrono_literals;

namespace {

long residentBytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

} // namespace

TEST(HeapTrim, ABurstOfRequestsTrimsOnceAfterItSettles)
{
    test::ManualScheduler clock;
    int trims = 0;
    HeapTrim trim(clock, [&] { ++trims; });

    // Requests closer together than the settle time push the trim on.
    for (int i = 0; i < 5; ++i) {
        trim.request();
        clock.advance(HeapTrim::kSettle - 1ms);
    }
    EXPECT_EQ(trims, 0);
    clock.advance(1ms);
    EXPECT_EQ(trims, 1);

    // Nothing more without a request; a later request trims again.
    clock.advance(10 * HeapTrim::kSettle);
    EXPECT_EQ(trims, 1);
    trim.request();
    clock.advance(HeapTrim::kSettle);
    EXPECT_EQ(trims, 2);
}

TEST(HeapTrim, ARequestPendingWhenTheTrimGoesNeverRuns)
{
    test::ManualScheduler clock;
    int trims = 0;
    {
        HeapTrim trim(clock, [&] { ++trims; });
        trim.request();
    }
    clock.advance(2 * HeapTrim::kSettle);
    EXPECT_EQ(trims, 0);
    EXPECT_EQ(clock.pending(), 0u);
}

TEST(HeapTrim, FreedBlocksBelowALiveOneGoBackToTheSystem)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own pages";
#else
    // 64 MiB in blocks the allocator serves from its heap, then a block
    // above them all that keeps the freed space from being the heap's top,
    // which the allocator gives back on its own.
    constexpr std::size_t kBlock = 32 * 1024;
    constexpr int kBlocks = 2048;
    std::vector<void*> blocks;
    for (int i = 0; i < kBlocks; ++i) {
        void* block = std::malloc(kBlock);
        ASSERT_NE(block, nullptr);
        std::memset(block, 0x5a, kBlock);
        blocks.push_back(block);
    }
    // Earlier tests leave free holes lower in the heap, and a small block
    // is served from one of them: the pin is the first block past the
    // highest of ours (the ones taken on the way are held with it).
    const auto highest = std::uintptr_t(*std::max_element(blocks.begin(), blocks.end()));
    std::vector<void*> pins;
    while (pins.empty() || std::uintptr_t(pins.back()) < highest) {
        ASSERT_LT(pins.size(), std::size_t(kBlocks)) << "no block above the freed ones";
        pins.push_back(std::malloc(kBlock));
        ASSERT_NE(pins.back(), nullptr);
    }
    for (void* block : blocks)
        std::free(block);
    const long before = residentBytes();

    releaseFreeHeapPages();

    const long given = before - residentBytes();
    for (void* pin : pins)
        std::free(pin);
    EXPECT_GT(given, long(kBlock) * kBlocks / 2) << "resident before: " << before;
#endif
}
