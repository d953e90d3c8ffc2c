#include "common/allocator_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace kestivo;

// The settings are taken: a large block still gets pages of its own after a
// larger one was freed (glibc alone would then raise its line above it and
// serve the block from the heap).
TEST(AllocatorSettings, ALargeBlockGetsItsOwnPagesAfterALargerOneWasFreed)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator takes no glibc settings";
#elif defined(__GLIBC__)
    applyAllocatorSettings();
    void* larger = std::malloc(8 << 20);
    ASSERT_NE(larger, nullptr);
    std::free(larger);
    const size_t before = mallinfo2().hblkhd;
    void* block = std::malloc(512 << 10);
    ASSERT_NE(block, nullptr);
    const size_t mapped = mallinfo2().hblkhd - before;
    std::free(block);
    EXPECT_GE(mapped, size_t(512 << 10));
#else
    GTEST_SKIP() << "glibc's settings only";
#endif
}
