// Cores started through the real helper service running the stand-in core.

#include "core/facade/mihomo_core.h"
#include "core/helper/helper_client.h"
#include "core/mihomo/core_error.h"
#include "core_handler_hooks.h"
#include "core_runtime_fixture.h"
#include "support/async_test.h"
#include "support/helper_process.h"
#include "support/log_capture.h"

#include <QFile>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace kestivo {
namespace {

using test::CoreRuntimeFixture;

struct HelperCore {
    test::HelperProcess helperProcess { CoreRuntimeFixture::standInCore() };
    HelperClient client;
    std::unique_ptr<MihomoCore> core;

    bool start()
    {
        if (!helperProcess.start({}, { { "TOKEN", QString() } }))
            return false;
        client.setPort(helperProcess.port());
        client.setHomeDir(helperProcess.home());
        client.setCorePath(helperProcess.corePath());
        CoreHandlerOptions options;
        options.corePath = helperProcess.corePath();
        options.homeDir = helperProcess.home();
        options.helper = &client;
        // Fixed, so the result does not depend on the network of the machine.
        options.hasUsableIpv6 = []() -> QCoro::Task<bool> { co_return false; };
        core = std::make_unique<MihomoCore>(options);
        return true;
    }
    ~HelperCore()
    {
        // Detached work may outlast the shutdown, so the wait of up to 15 s lets it finish before
        // its handler is destroyed.
        if (core) {
            test::await(core->shutdown());
            test::waitUntil([&] { return core->clashInterface().detachedInFlight() == 0; }, std::chrono::seconds(15));
        }
    }
};

// Enabling tun is what asks for a launch through the helper. The selection is B because the group
// stands on A by itself, so seeing B proves that the choice was applied.
SetupParams tunParams(int mixedPort = 0)
{
    SetupParams params;
    params.config = CoreRuntimeFixture::profile(mixedPort);
    params.config["tun"] = { { "enable", true } };
    params.selectedMap.insert("Proxy", "B");
    return params;
}

TEST(HelperLaunch, ATunRequestRunsTheCoreUnderTheHelper)
{
    HelperCore h;
    ASSERT_TRUE(h.start());
    ASSERT_EQ(test::await(h.core->setupConfig(tunParams())), std::nullopt);
    auto& handler = h.core->clashInterface();
    EXPECT_TRUE(handler.viaHelper());
    EXPECT_TRUE(h.core->canHotToggleTun());
    EXPECT_TRUE(h.core->tunActive());
    EXPECT_EQ(handler.coreService()->diagnosticTags().value("core_spawned_by"), QStringLiteral("helper"));
    EXPECT_FALSE(handler.coreService()->pipeName());
    EXPECT_TRUE(test::await(h.core->coreAlive()));
    const auto groups = test::await(h.core->getProxiesGroups());
    ASSERT_FALSE(groups.isEmpty());
    EXPECT_EQ(groups.first().name, QStringLiteral("GLOBAL"));
    EXPECT_EQ(getGroup(groups, "Proxy")->now, QStringLiteral("B"));
}

TEST(HelperLaunch, ASelectionThatDriftsUnderTheHelperIsReplayed)
{
    HelperCore h;
    ASSERT_TRUE(h.start());
    auto& handler = h.core->clashInterface();
    // Shortened before the setup so that a reconcile pass comes round while the test waits.
    handler.options().reconcileInterval = std::chrono::milliseconds(200);
    ASSERT_EQ(test::await(h.core->setupConfig(tunParams())), std::nullopt);
    ASSERT_TRUE(test::await(h.core->startListener()));
    // Captured only from here, so the log line cannot stem from the launch.
    test::LogCapture log;
    // What a silently restarted core looks like: its own pick, not the user's.
    ASSERT_TRUE(test::await(handler.coreService()->controller()->changeProxy("Proxy", "A")));
    EXPECT_TRUE(test::waitUntil([&] {
        return log.count(QStringLiteral("[TUN reconcile] 核选择漂移(疑似 helper 静默重启),重放模式+选择+兜底")) > 0;
    }));
    // The log line may come before the replay has taken effect, so the selection is polled
    // separately.
    EXPECT_TRUE(test::waitUntil([&] {
        const auto groups = test::await(h.core->getProxiesGroups());
        const auto proxy = getGroup(groups, "Proxy");
        return proxy && proxy->now == QStringLiteral("B");
    }));
}

TEST(HelperLaunch, ATunStartTheHelperCannotServeFallsBackToTheUserCoreWithoutTun)
{
    HelperCore h;
    ASSERT_TRUE(h.start());
    ASSERT_EQ(test::await(h.core->setupConfig(tunParams())), std::nullopt);
    ASSERT_TRUE(test::await(h.core->startListener()));
    // The helper stops answering while the user stays connected.
    QTcpServer probe;
    // Takes a free port and releases it again, so that nothing listens where the client is now
    // pointed.
    probe.listen(QHostAddress::LocalHost, 0);
    h.client.setPort(probe.serverPort());
    probe.close();

    // Empty means the hook was never called, which differs from a call with false.
    std::optional<bool> fallback;
    CoreHandlerHooks hooks = test::idleCoreHooks();
    hooks.tunFallback = [&](bool ok) { fallback = ok; };
    h.core->clashInterface().setHooks(std::move(hooks));
    test::LogCapture log;
    SetupParams changed = tunParams();
    // Makes the config differ from the running one, so that the setup has a change to apply.
    changed.config["mode"] = "global";
    EXPECT_EQ(test::await(h.core->setupConfig(changed)), std::nullopt);
    EXPECT_EQ(fallback, std::optional<bool>(true));
    EXPECT_FALSE(h.core->clashInterface().viaHelper());
    EXPECT_FALSE(h.core->tunActive());
    EXPECT_TRUE(h.core->isInit());
    // Only the end of the line is matched; the text before the bracket is left open.
    EXPECT_EQ(log.count(QStringLiteral("),本次改用普通权限 + 系统代理")), 1);
}

TEST(HelperLaunch, ATakenMixedPortFailsTheHelperStartAndTheUserCoreRunsWithoutIt)
{
    HelperCore h;
    ASSERT_TRUE(h.start());
    QFile behaviours(h.helperProcess.home() + "/zuvicore-behaviours.json");
    behaviours.open(QIODevice::WriteOnly);
    behaviours.write(R"({"failBind": ["mixed"]})");
    behaviours.close();
    // The user's own core serves the nodes; a connect asks it for the port.
    EXPECT_EQ(test::await(h.core->setupConfig(tunParams(CoreRuntimeFixture::kRefusedMixedPort))), std::nullopt);
    EXPECT_TRUE(h.core->isInit());
    EXPECT_FALSE(h.core->clashInterface().viaHelper());
    // The user's core is running, but the mixed port is refused to it just as it was under the
    // helper.
    EXPECT_EQ(test::await(h.core->mixedPortBound()), false);
    // Only the TUN fallback clears the request; this was the helper fallback.
    EXPECT_TRUE(h.core->tunActive());
}

} // namespace
} // namespace kestivo
