#pragma once

// How the program sets up the allocator before its first thread starts. The
// benches that measure its memory call the same function, so they measure
// what the program does.

namespace kestivo {

/// Sets glibc's heap limits for this process (nothing elsewhere). Call it
/// first in main, before any thread allocates.
void applyAllocatorSettings();

} // namespace kestivo
