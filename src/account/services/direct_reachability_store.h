#pragma once

// Keeps the hosts whose direct path was found dead across launches, in the
// preference "zuvi_direct_dead_v1"; marks restored at start last at most five
// minutes.

#include "common/storage/key_value_store.h"

#include <memory>

namespace kestivo::account {

inline constexpr const char* kDirectDeadKey = "zuvi_direct_dead_v1";

/// Restores the stored marks and writes every later change. Never fails.
void attachDirectReachabilityStore(std::shared_ptr<KeyValueStore> preferences);

} // namespace kestivo::account
