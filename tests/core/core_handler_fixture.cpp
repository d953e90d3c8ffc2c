/*
 * Sets up a core on a private home and tears it down in a fixed order. The destructor shuts the
 * core down first, then waits for its detached work, while the helper and home still exist.
 */
#include "core_handler_fixture.h"

#include "support/async_test.h"

#include <QTcpServer>

namespace kestivo::test {

CoreHandlerUnderTest::CoreHandlerUnderTest(std::chrono::milliseconds deadWatchdog)
{
    // Port 0 lets the system pick a free port; the probe releases it when the constructor returns.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    helper.setPort(probe.serverPort());
    helper.setHomeDir(fixture.home());
    CoreHandlerOptions options;
    options.corePath = fixture.corePath();
    options.homeDir = fixture.home();
    // A raw pointer: helper is declared before core and so outlives it.
    options.helper = &helper;
    options.hasUsableIpv6 = []() -> QCoro::Task<bool> { co_return true; };
    options.deadWatchdog = deadWatchdog;
    core = std::make_unique<MihomoCore>(options);
}

CoreHandlerUnderTest::~CoreHandlerUnderTest()
{
    await(core->shutdown());
    // Work the handler started on its own ends once the core is gone.
    waitUntil([&] { return core->clashInterface().detachedInFlight() == 0; }, std::chrono::seconds(15));
}

SetupParams paramsOf(Json config)
{
    SetupParams params;
    params.config = std::move(config);
    params.selectedMap.insert("Proxy", "B");
    return params;
}

} // namespace kestivo::test
