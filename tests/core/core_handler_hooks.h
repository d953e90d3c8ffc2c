#pragma once

// The hooks of a controller that is not connected and watches nothing; a
// test replaces the members it counts.

#include "core/facade/external_core_handler.h"

namespace kestivo::test {

inline CoreHandlerHooks idleCoreHooks()
{
    return {
        .isConnected = [] { return false; },
        .disconnect = []() -> QCoro::Task<> { co_return; },
        .refreshGroups = [] {},
        .tunFallback = [](bool) {},
    };
}

} // namespace kestivo::test
