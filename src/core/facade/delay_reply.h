#pragma once

// Reading the core's answer to a delay test.

#include "common/json.h"

namespace kestivo {

/// The delay the answer reports, in whole milliseconds and at least 1 (0 is
/// what the views show while a test runs); -1 when it holds no usable delay.
int measuredDelayOf(const Json& reply);

} // namespace kestivo
