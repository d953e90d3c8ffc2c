#pragma once

// Whether a connect attempt is being checked or run, for the whole process:
// set when an attempt starts, cleared when it ends and at every disconnect;
// the home status line shows "connecting" while it is set.

#include "common/reactive.h"

#include <memory>

namespace kestivo {

/// Made on first use, false, and kept for the life of the process.
const std::shared_ptr<reactive::Source<bool>>& connectInProgress();

} // namespace kestivo
