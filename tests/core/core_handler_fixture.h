#pragma once

// A core handler of its own around the ZuviCore stand-in: a private home
// directory, a helper client that finds no helper, and a shutdown that waits
// for the work the handler started on its own.

#include "clash/mihomo_core.h"
#include "core_runtime_fixture.h"
#include "desktop/helper_client.h"
#include "support/async_test.h"

#include <QTcpServer>

namespace kestivo::test {

struct CoreHandlerFixture {
    CoreRuntimeFixture fixture;
    HelperClient helper;
    std::unique_ptr<MihomoCore> core;

    explicit CoreHandlerFixture(std::chrono::milliseconds deadWatchdog = std::chrono::seconds(10))
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        helper.setPort(probe.serverPort());
        helper.setHomeDir(fixture.home());
        CoreHandlerOptions options;
        options.corePath = fixture.corePath();
        options.homeDir = fixture.home();
        options.helper = &helper;
        options.hasUsableIpv6 = []() -> QCoro::Task<bool> { co_return true; };
        options.deadWatchdog = deadWatchdog;
        core = std::make_unique<MihomoCore>(options);
    }
    ~CoreHandlerFixture()
    {
        await(core->shutdown());
        // Work the handler started on its own ends once the core is gone.
        waitUntil([&] { return core->clashInterface().detachedInFlight() == 0; }, std::chrono::seconds(15));
    }
    CoreHandlerFixture(const CoreHandlerFixture&) = delete;
    CoreHandlerFixture& operator=(const CoreHandlerFixture&) = delete;
    ExternalCoreHandler& handler() { return core->clashInterface(); }
};

} // namespace kestivo::test
