#pragma once

// A core handler of its own around the ZuviCore stand-in: a private home
// directory, a helper client pointed at a port nobody serves (so every core
// runs in user mode unless a test says otherwise), and a shutdown that waits
// for the handler's detached work.

#include "core/facade/mihomo_core.h"
#include "core/helper/helper_client.h"
#include "core_runtime_fixture.h"

#include <chrono>
#include <memory>

namespace kestivo::test {

struct CoreHandlerUnderTest {
    CoreRuntimeFixture fixture;
    HelperClient helper;
    std::unique_ptr<MihomoCore> core;

    explicit CoreHandlerUnderTest(std::chrono::milliseconds deadWatchdog = std::chrono::seconds(10));
    ~CoreHandlerUnderTest();
    CoreHandlerUnderTest(const CoreHandlerUnderTest&) = delete;
    CoreHandlerUnderTest& operator=(const CoreHandlerUnderTest&) = delete;

    ExternalCoreHandler& handler() { return core->clashInterface(); }
};

/// The fixture's profile with the user's pick "B" for "Proxy".
SetupParams paramsOf(Json config);

} // namespace kestivo::test
