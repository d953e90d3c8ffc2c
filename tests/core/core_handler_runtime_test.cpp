// The core handler's state around a running stand-in: the running
// configuration file under racing writers, TUN requested while the helper is
// missing, the dead-core watchdog, and the GLOBAL verdicts.

#include "core/mihomo/core_capabilities.h"
#include "core_handler_fixture.h"
#include "core_handler_hooks.h"
#include "pipeline/global_seed.h"
#include "support/async_test.h"
#include "support/log_capture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace kestivo {
namespace {

using test::CoreRuntimeFixture;
using test::paramsOf;
using Handler = test::CoreHandlerUnderTest;

/// The answer of the task, once it came.
QCoro::Task<> into(QCoro::Task<std::optional<CoreError>> task, std::optional<std::optional<CoreError>>* result)
{
    *result = co_await std::move(task);
}

TEST(CoreHandlerRuntime, RacingPatchAndSetupLeaveOneWholeRunningConfiguration)
{
    Handler h;
    ASSERT_EQ(test::await(h.core->setupConfig(paramsOf(CoreRuntimeFixture::profile()))), std::nullopt);
    for (int round = 0; round < 3; ++round) {
        UpdateParams patch;
        patch.mode = Mode::global;
        patch.ipv6 = true;
        patch.mixedPort = 7000 + round;
        Json next = CoreRuntimeFixture::profile();
        next["proxies"][0]["name"] = "A" + std::to_string(round);
        next["proxy-groups"][0]["proxies"][0] = "A" + std::to_string(round);
        next["proxy-groups"][1]["proxies"][0] = "A" + std::to_string(round);
        std::optional<std::optional<CoreError>> patched;
        std::optional<std::optional<CoreError>> setUp;
        auto patching = into(h.core->updateConfig(patch), &patched);
        auto setting = into(h.core->setupConfig(paramsOf(next)), &setUp);
        ASSERT_TRUE(test::waitUntil([&] { return patched && setUp; }, std::chrono::seconds(20)));
        EXPECT_EQ(*setUp, std::nullopt);
        const Json written = h.fixture.runningConfig();
        ASSERT_TRUE(written.is_object()) << "round " << round;
        const auto service = h.handler().coreService();
        ASSERT_TRUE(service);
        // The file is the new launch's document, not an older one with keys
        // merged back over it.
        EXPECT_EQ(written["secret"], service->secret().toStdString());
        EXPECT_EQ(written["external-controller"], "127.0.0.1:" + std::to_string(service->port()));
        EXPECT_EQ(written["proxies"][0]["name"], "A" + std::to_string(round));
    }
}

TEST(CoreHandlerRuntime, TunWithoutAHelperRunsAUserCoreAndSwitchesTunThroughTheFile)
{
    Handler h;
    int fallbackCalls = 0;
    CoreHandlerHooks hooks = test::idleCoreHooks();
    hooks.tunFallback = [&](bool) { ++fallbackCalls; };
    h.handler().setHooks(std::move(hooks));
    Json config = CoreRuntimeFixture::profile();
    config["tun"] = { { "enable", true }, { "stack", "system" } };
    ASSERT_EQ(test::await(h.core->setupConfig(paramsOf(config))), std::nullopt);
    EXPECT_FALSE(h.handler().viaHelper());
    EXPECT_TRUE(h.core->tunActive());
    EXPECT_EQ(fallbackCalls, 0); // a failed helper start without TUN is no TUN fallback
    EXPECT_EQ(h.fixture.runningConfig()["tun"]["enable"], false);

    EXPECT_TRUE(test::await(h.core->startListener()));
    EXPECT_EQ(h.fixture.runningConfig()["tun"]["enable"], true);
    EXPECT_EQ(h.fixture.runningConfig()["tun"]["stack"], "system");

    EXPECT_TRUE(test::await(h.core->stopListener()));
    EXPECT_EQ(h.fixture.runningConfig()["tun"]["enable"], false);
    EXPECT_FALSE(h.handler().listening());
}

TEST(CoreHandlerRuntime, TunSelfHealKeepsItsWindowsAndGivesUpAfterThreeReloads)
{
    Handler h;
    QDateTime clock = QDateTime::currentDateTime();
    h.handler().options().clock = [&] { return clock; };
    int disconnects = 0;
    CoreHandlerHooks hooks = test::idleCoreHooks();
    hooks.isConnected = [] { return true; };
    hooks.disconnect = [&]() -> QCoro::Task<> {
        ++disconnects;
        co_return;
    };
    h.handler().setHooks(std::move(hooks));
    Json config = CoreRuntimeFixture::profile();
    config["tun"] = { { "enable", true }, { "stack", "system" } };
    ASSERT_EQ(test::await(h.core->setupConfig(paramsOf(config))), std::nullopt);
    test::LogCapture log;
    // The stand-in cannot open a TUN device and says "TUN is off: ..." once
    // TUN is switched on: that line starts the first reload. Its own lines
    // after each reload come while the clock stands still, inside the quiet
    // window.
    ASSERT_TRUE(test::await(h.core->startListener()));
    const QString first = QStringLiteral("全量重应用(第 1/3 次)");
    ASSERT_TRUE(test::waitUntil([&] { return log.count(first) == 1; }));

    const auto heal = [&](int secondsLater, const QString& line) {
        clock = clock.addSecs(secondsLater);
        h.handler().maybeSelfHealTun(line);
        test::waitUntil([&] { return h.handler().detachedInFlight() == 0; }, std::chrono::seconds(10));
    };
    const QString error = QStringLiteral("level=error msg=\"Start TUN listening error: operation not permitted\"");
    heal(0, QStringLiteral("level=info msg=\"Mixed(http+socks) proxy listening\""));
    heal(5, error); // 5 s after the first: inside the 10 s quiet window
    EXPECT_EQ(log.count(QStringLiteral("次)")), 1);
    heal(6, error);
    EXPECT_EQ(log.count(QStringLiteral("全量重应用(第 2/3 次)")), 1);
    heal(11, error);
    EXPECT_EQ(log.count(QStringLiteral("全量重应用(第 3/3 次)")), 1);
    EXPECT_EQ(disconnects, 0);
    heal(11, error);
    EXPECT_EQ(log.count(QStringLiteral("连续 3 次重应用仍报错 → 停止自愈,静默回退断开态")), 1);
    EXPECT_EQ(disconnects, 1);
    // After a quiet minute the count starts again.
    heal(61, error);
    EXPECT_EQ(log.count(first), 2);
}

TEST(CoreHandlerRuntime, ACoreThatCannotBeBroughtBackDisconnectsAndALaterCoresCrashIsWaitedFor)
{
    Handler h(std::chrono::milliseconds(300));
    QDateTime clock = QDateTime::currentDateTime();
    h.handler().options().clock = [&] { return clock; };
    bool connected = true;
    int disconnects = 0;
    CoreHandlerHooks hooks = test::idleCoreHooks();
    hooks.isConnected = [&] { return connected; };
    hooks.disconnect = [&]() -> QCoro::Task<> {
        ++disconnects;
        connected = false;
        co_return;
    };
    h.handler().setHooks(std::move(hooks));
    h.fixture.setBehaviours({ { "crashAfterSeconds", 1 } });
    ASSERT_EQ(test::await(h.core->setupConfig(paramsOf(CoreRuntimeFixture::profile()))), std::nullopt);
    ASSERT_TRUE(test::await(h.core->startListener()));
    // Every relaunch now fails its test run: the watchdog disconnects.
    QFile broken(h.fixture.home() + "/zuvicore-behaviours.json");
    broken.open(QIODevice::WriteOnly);
    broken.write("{ not json");
    broken.close();
    const auto first = h.handler().coreService();
    ASSERT_TRUE(test::waitUntil([&] { return disconnects > 0; }, std::chrono::seconds(15)));
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(first->restartCount(), 3);
    EXPECT_EQ(first->state(), MihomoState::crashed);

    // Two minutes on, the user connects again and the new core crashes once:
    // its recovery is young (the first core's crash time went with it), so
    // the watchdog waits for it.
    clock = clock.addSecs(120);
    h.fixture.setBehaviours({ { "crashAfterSeconds", 1 } });
    connected = true;
    test::LogCapture log;
    ASSERT_EQ(test::await(h.core->setupConfig(paramsOf(CoreRuntimeFixture::profile()))), std::nullopt);
    ASSERT_TRUE(test::await(h.core->startListener()));
    const auto second = h.handler().coreService();
    EXPECT_TRUE(test::waitUntil([&] { return log.count(QStringLiteral("看门狗续等")) > 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(disconnects, 1);
    // The relaunch sequence ends (it sleeps between attempts) before the test does.
    test::await(h.core->shutdown());
    EXPECT_TRUE(
        test::waitUntil([&] { return !second->isRecovering() && !second->isLaunching(); }, std::chrono::seconds(10)));
}

TEST(CoreHandlerRuntime, APatchRefusedTwiceMakesTheNextSetupRestartTheCore)
{
    Handler h;
    h.fixture.setBehaviours({ { "embedMode", true } });
    const SetupParams params = paramsOf(CoreRuntimeFixture::profile());
    ASSERT_EQ(test::await(h.core->setupConfig(params)), std::nullopt);
    const auto first = h.handler().coreService();
    test::LogCapture log;
    UpdateParams patch;
    patch.mode = Mode::global;
    EXPECT_EQ(test::await(h.core->updateConfig(patch)), std::nullopt);
    EXPECT_EQ(log.count(QStringLiteral("[updateConfig] PATCH /configs 失败,重试: ")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[updateConfig] PATCH /configs 重试仍失败: ")), 1);
    // The core may not hold what the client thinks it applied: the same
    // request again starts a new core instead of being skipped as unchanged.
    ASSERT_EQ(test::await(h.core->setupConfig(params)), std::nullopt);
    EXPECT_NE(h.handler().coreService(), first);
    EXPECT_EQ(log.count(QStringLiteral("配置未变化")), 0);
}

TEST(CoreHandlerRuntime, AModeReplayRefusedByAnEmbeddedCoreLogsItsAllowedMethods)
{
    Handler h;
    // The relaunch after the crash replays the mode, which such a core refuses.
    h.fixture.setBehaviours({ { "embedMode", true }, { "crashAfterSeconds", 1 } });
    test::LogCapture log;
    ASSERT_EQ(test::await(h.core->setupConfig(paramsOf(CoreRuntimeFixture::profile()))), std::nullopt);
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return log.count(QStringLiteral("[reapplyMode] 重放模式(rule)失败(忽略,下轮再试): HTTP 405 Allow=GET, PUT "
                                            "← 405=内核可能以 embedMode 启动,PATCH /configs 未注册 "))
                > 0;
        },
        std::chrono::seconds(10)));
}

TEST(CoreHandlerRuntime, AShutdownDuringALaunchEndsItAtOnceAndLeavesNoCoreBehind)
{
    const struct {
        const char* stage;
        Json behaviours;
        bool serving; // the launch is waiting for the spawned core to answer
        bool probed; // what the core accepts is known before the launch
    } cases[] = {
        { "probe of what the core accepts", { { "hangTestRun", true } }, false, false },
        { "test run", { { "hangTestRun", true } }, false, true },
        { "readiness", { { "versionDelayMs", 30000 } }, true, true },
    };
    for (const auto& c : cases) {
        // Outlives the handler: a failed check leaves the setup to end
        // while the handler goes, and it writes here.
        std::optional<std::optional<CoreError>> result;
        Handler h;
        if (c.probed) {
            ASSERT_TRUE(test::await(CoreCapabilities::of(h.fixture.corePath(), h.fixture.home())).learnt());
        }
        h.fixture.setBehaviours(c.behaviours);
        auto setup = into(h.core->setupConfig(paramsOf(CoreRuntimeFixture::profile())), &result);
        ASSERT_TRUE(test::waitUntil([&] {
            return c.serving ? !h.fixture.servingProcesses().isEmpty() : !h.fixture.standInProcesses().isEmpty();
        })) << c.stage;
        QElapsedTimer shutdown;
        shutdown.start();
        test::await(h.core->shutdown());
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); })) << c.stage;
        // Well inside the readiness deadline (20 s) and the exit's 3 s box.
        EXPECT_LT(shutdown.elapsed(), 3000) << c.stage;
        EXPECT_EQ(*result, std::nullopt) << c.stage;
        EXPECT_FALSE(h.core->isInit()) << c.stage;
        EXPECT_TRUE(test::waitUntil([&] { return h.fixture.standInProcesses().isEmpty(); })) << c.stage;
    }
}

TEST(GlobalSeed, VerdictsOnTheGlobalGroup)
{
    const Json proxies = Json::parse(R"({
        "GLOBAL": {"type": "Selector", "now": "REJECT", "all": ["REJECT", "Auto", "Big", "HK", "Dead"]},
        "Auto": {"type": "URLTest", "now": "HK", "all": ["HK", "Dead"]},
        "Big": {"type": "Fallback", "now": "HK", "all": ["HK", "Dead", "X"]},
        "HK": {"type": "Shadowsocks", "alive": true, "history": [{"time": "2030-01-01T00:00:00.000Z", "delay": 80}]},
        "Dead": {"type": "Shadowsocks", "alive": false, "history": [{"time": "2030-01-01T00:00:00.000Z", "delay": 0}]},
        "REJECT": {"type": "Reject"},
        "__zuvi_api_node__": {"type": "Socks5", "alive": true}
    })");
    EXPECT_EQ(pickAutoGroupForGlobal({ "REJECT", "Auto", "Big" }, proxies), QStringLiteral("Big"));
    EXPECT_EQ(pickConfirmedAlive({ "Dead", "HK" }, proxies, QDateTime::currentDateTime()), QStringLiteral("HK"));
    EXPECT_FALSE(pickConfirmedAlive({ "HK" }, proxies, QDateTime::fromString("2031-01-01T00:00:00Z", Qt::ISODate)));
    EXPECT_FALSE(isRealOutboundIn("__zuvi_api_node__", proxies));
    EXPECT_TRUE(isRealOutboundIn("Unknown", proxies));

    const struct {
        const char* now;
        const char* pick;
        GlobalFix fix;
    } cases[] = {
        { "HK", "HK", GlobalFix::none },
        { "REJECT", "Dead", GlobalFix::replayUserPick }, // a dead pick is still the user's
        { "HK", "DIRECT", GlobalFix::none },
        { "REJECT", "DIRECT", GlobalFix::reseed },
        { "Dead", nullptr, GlobalFix::reseed },
        { "HK", "Gone", GlobalFix::none },
        { "REJECT", "Gone", GlobalFix::reseed },
    };
    for (const auto& c : cases) {
        const auto pick = c.pick ? std::optional<QString>(QString::fromLatin1(c.pick)) : std::nullopt;
        EXPECT_EQ(globalFixText(decideGlobalFix(QString::fromLatin1(c.now), proxies, pick)), globalFixText(c.fix))
            << c.now << " / " << (c.pick ? c.pick : "none");
    }
}

} // namespace
} // namespace kestivo
