// The whole core path against the ZuviCore stand-in: setup, launch, the
// controller on its private socket, hot patches, selection replay in global
// mode, a burst of setups, a crash and relaunch, stop and orphan clean-up;
// and launch failures reaching the caller as classified envelopes.

#include "common/async/flow_await.h"
#include "core/facade/mihomo_core.h"
#include "core/helper/helper_client.h"
#include "core/mihomo/core_error.h"
#include "core_runtime_fixture.h"
#include "support/async_test.h"

#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace kestivo {
namespace {

using test::CoreRuntimeFixture;

quint16 unusedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

struct CoreUnderTest {
    CoreRuntimeFixture fixture;
    HelperClient helper;
    std::unique_ptr<MihomoCore> core;

    /// sharedCore: the core file of another client, instead of one of its own.
    explicit CoreUnderTest(const QString& sharedCore = {})
    {
        // No helper service answers here: every core runs as the user's child.
        helper.setPort(unusedPort());
        helper.setHomeDir(fixture.home());
        CoreHandlerOptions options;
        options.corePath = sharedCore.isEmpty() ? fixture.corePath() : sharedCore;
        options.homeDir = fixture.home();
        options.helper = &helper;
        options.hasUsableIpv6 = []() -> QCoro::Task<bool> { co_return false; };
        options.orphanGrace = std::chrono::milliseconds(500);
        core = std::make_unique<MihomoCore>(options);
    }
    ~CoreUnderTest()
    {
        test::await(core->shutdown());
        // Work the handler started on its own ends once the core is gone.
        test::waitUntil([&] { return core->clashInterface().detachedInFlight() == 0; }, std::chrono::seconds(15));
    }

    ExternalCoreHandler& handler() { return core->clashInterface(); }
    Json get(const QString& path)
    {
        auto client = handler().coreService()->controller()->client();
        return test::await(client->get(path)).json().value_or(Json());
    }
    QString now(const char* group) { return QString::fromStdString(get("/proxies")["proxies"][group]["now"]); }
};

SetupParams paramsOf(Json config, OrderedMap<QString, QString> selected = {})
{
    SetupParams params;
    params.config = std::move(config);
    params.selectedMap = std::move(selected);
    params.testUrl = QStringLiteral("http://127.0.0.1:9/");
    return params;
}

/// The setup's answer, once it came.
QCoro::Task<> setupInto(MihomoCore* core, SetupParams params, std::optional<std::optional<CoreError>>* result)
{
    *result = co_await core->setupConfig(std::move(params));
}

TEST(CoreFacadeIntegration, RunsTheWholePathAgainstTheStandIn)
{
    CoreUnderTest t;
    // A leftover core of an earlier run of the client is ended by the setup.
    QProcess leftover;
    leftover.setProgram(t.fixture.corePath());
    const QString leftoverConfig = t.fixture.home() + "/none.yaml";
    leftover.setArguments({ "-d", t.fixture.home(), "-f", leftoverConfig });
    QFile(leftoverConfig).open(QIODevice::WriteOnly);
    leftover.start();
    ASSERT_TRUE(leftover.waitForStarted());
    const qint64 leftoverPid = leftover.processId();

    Json config = CoreRuntimeFixture::profile();
    config["mode"] = "global";
    const auto selected = OrderedMap<QString, QString> { { "Proxy", "B" }, { "GLOBAL", "A" } };
    ASSERT_EQ(test::await(t.core->setupConfig(paramsOf(config, selected))), std::nullopt);
    EXPECT_TRUE(test::waitUntil([&] { return leftover.state() == QProcess::NotRunning; }));
    EXPECT_FALSE(t.fixture.standInProcesses().contains(leftoverPid));
    ASSERT_TRUE(t.core->isInit());

    // The controller answers on the launch's private socket.
    const auto service = t.handler().coreService();
    ASSERT_TRUE(service->pipeName());
    MihomoController::Options socketOptions;
    socketOptions.secret = service->secret();
    MihomoController viaSocket("127.0.0.1", 0, service->pipeName(), socketOptions);
    EXPECT_TRUE(test::await(viaSocket.getVersion()));

    // Selections are replayed, GLOBAL included.
    EXPECT_EQ(t.now("Proxy"), QStringLiteral("B"));
    EXPECT_EQ(t.now("GLOBAL"), QStringLiteral("A"));
    EXPECT_TRUE(test::await(t.core->startListener()));

    // Hot patch: mode, IPv6 (wished, but no usable IPv6 here), TUN (not on a
    // user-mode core).
    UpdateParams patch;
    patch.mode = Mode::rule;
    patch.ipv6 = true;
    patch.tun.enable = true;
    patch.logLevel = LogLevel::debug;
    EXPECT_EQ(test::await(t.core->updateConfig(patch)), std::nullopt);
    const Json configs = t.get("/configs");
    EXPECT_EQ(configs["mode"], "rule");
    EXPECT_EQ(configs["ipv6"], false);
    const Json written = t.fixture.runningConfig();
    EXPECT_EQ(written["mode"], "rule");
    EXPECT_EQ(written["ipv6"], false);
    EXPECT_EQ(written["log-level"], "info");
    EXPECT_EQ(written["secret"], service->secret().toStdString());
    EXPECT_FALSE(t.core->tunActive());
    EXPECT_FALSE(t.core->canHotToggleTun());

    // The same request again is recognised as the hot-patched state.
    config["mode"] = "rule";
    config["ipv6"] = false;
    auto unchanged = paramsOf(config, selected);
    unchanged.ipv6Intent = true;
    const int runsBefore = t.handler().setupRuns();
    EXPECT_EQ(test::await(t.core->setupConfig(unchanged)), std::nullopt);
    EXPECT_EQ(t.handler().coreService(), service);

    // A burst of setups: the running one and the last are carried out, and
    // every later caller gets the last one's result.
    QList<std::optional<std::optional<CoreError>>> results(6);
    std::vector<QCoro::Task<>> burst;
    for (int i = 0; i < 6; ++i) {
        Json next = CoreRuntimeFixture::profile();
        next["mode"] = "global";
        next["proxies"][0]["name"] = "A" + std::to_string(i);
        next["proxy-groups"][0]["proxies"][0] = "A" + std::to_string(i);
        next["proxy-groups"][1]["proxies"][0] = "A" + std::to_string(i);
        burst.push_back(setupInto(t.core.get(), paramsOf(next, selected), &results[i]));
    }
    ASSERT_TRUE(test::waitUntil(
        [&] { return std::all_of(results.begin(), results.end(), [](auto& r) { return r.has_value(); }); },
        std::chrono::seconds(30)));
    EXPECT_EQ(t.handler().setupRuns(), runsBefore + 1 + 2);
    EXPECT_TRUE(t.get("/proxies")["proxies"].contains("A5"));
    EXPECT_FALSE(t.get("/proxies")["proxies"].contains("A2"));
    EXPECT_EQ(t.now("Proxy"), QStringLiteral("B"));

    // A crash of the running core: relaunched with a new secret and port, the
    // selections put back.
    t.fixture.setBehaviours({ { "crashAfterSeconds", 1 } });
    ASSERT_EQ(test::await(t.core->setupConfig(paramsOf(config, selected))), std::nullopt);
    t.fixture.clearBehaviours();
    const auto crashing = t.handler().coreService();
    const QString secretBefore = crashing->secret();
    ASSERT_TRUE(
        test::waitUntil([&] { return crashing->restartCount() == 1 && crashing->state() == MihomoState::running; },
                        std::chrono::seconds(10)));
    EXPECT_NE(crashing->secret(), secretBefore);
    EXPECT_EQ(t.fixture.runningConfig()["secret"], crashing->secret().toStdString());
    EXPECT_TRUE(test::await(t.core->coreAlive()));
    EXPECT_TRUE(test::waitUntil([&] { return t.now("Proxy") == QLatin1String("B"); }));

    // Stop: nothing of the core is left.
    test::await(t.core->shutdown());
    EXPECT_FALSE(t.core->isInit());
    EXPECT_TRUE(test::waitUntil([&] { return t.fixture.standInProcesses().isEmpty(); }));
}

TEST(CoreFacadeIntegration, TwoHomesKeepTheirOwnCoresAcrossEachOthersStarts)
{
    // Two clients from one core file, each with its own home: a second
    // client, or a test run beside the user's own.
    CoreUnderTest a;
    CoreUnderTest b(a.fixture.corePath());
    const auto serving = [&] {
        QList<qint64> ids = a.fixture.servingProcesses();
        std::sort(ids.begin(), ids.end());
        return ids;
    };

    ASSERT_EQ(test::await(a.core->setupConfig(paramsOf(CoreRuntimeFixture::profile()))), std::nullopt);
    const QList<qint64> coreOfA = serving();
    ASSERT_EQ(coreOfA.size(), 1);

    ASSERT_EQ(test::await(b.core->setupConfig(paramsOf(CoreRuntimeFixture::profile()))), std::nullopt);
    const QList<qint64> both = serving();
    ASSERT_EQ(both.size(), 2) << "the start of b left the core of a alone";
    EXPECT_TRUE(both.contains(coreOfA.first()));
    EXPECT_EQ(a.handler().coreService()->restartCount(), 0);
    EXPECT_TRUE(test::await(a.core->coreAlive()));

    // a starts anew with another configuration: its own core is replaced,
    // b's stays.
    Json next = CoreRuntimeFixture::profile();
    next["mode"] = "global";
    ASSERT_EQ(test::await(a.core->setupConfig(paramsOf(next))), std::nullopt);
    const QList<qint64> after = serving();
    EXPECT_EQ(after.size(), 2);
    EXPECT_FALSE(after.contains(coreOfA.first()));
    const qint64 coreOfB = both.first() == coreOfA.first() ? both.last() : both.first();
    EXPECT_TRUE(after.contains(coreOfB)) << "the start of a left the core of b alone";
    EXPECT_EQ(b.handler().coreService()->restartCount(), 0);
    EXPECT_TRUE(test::await(b.core->coreAlive()));
}

TEST(CoreFacadeIntegration, LaunchFailuresComeBackAsClassifiedEnvelopes)
{
    const struct {
        const char* what;
        Json behaviours;
        bool badProxy;
        const char* errClass;
    } cases[] = {
        { "test run refused", Json::object(), true, "unsupported_proxy_type" },
        { "controller port taken", { { "failBind", { "controller" } } }, false, "port_bind_failed" },
    };
    for (const auto& c : cases) {
        CoreUnderTest t;
        t.fixture.setBehaviours(c.behaviours);
        Json config = CoreRuntimeFixture::profile();
        if (c.badProxy)
            config["proxies"][1]["type"] = "bogus";
        const std::optional<CoreError> error = test::await(t.core->setupConfig(paramsOf(config)));
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(error->errClass, QString::fromLatin1(c.errClass)) << c.what << ": " << error->message.toStdString();
        EXPECT_TRUE(error->message.contains(QStringLiteral("内核启动失败:"))) << c.what;
        EXPECT_FALSE(t.core->isInit());
        EXPECT_TRUE(test::waitUntil([&] { return t.fixture.standInProcesses().isEmpty(); })) << c.what;
    }

    // No core executable: nothing is launched.
    CoreUnderTest missing;
    missing.handler().options().corePath = missing.fixture.home() + "/absent/ZuviCore";
    const std::optional<CoreError> error
        = test::await(missing.core->setupConfig(paramsOf(CoreRuntimeFixture::profile())));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errClass, QStringLiteral("core_file_missing"));
}

TEST(CoreFacadeIntegration, AMixedPortHeldElsewhereLeavesTheCoreRunningAndIsToldOnAsking)
{
    CoreUnderTest t;
    EXPECT_EQ(test::await(t.core->mixedPortBound()), std::nullopt) << "no core runs";
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    ASSERT_EQ(test::await(t.core->setupConfig(paramsOf(CoreRuntimeFixture::profile(other.serverPort())))),
              std::nullopt);
    ASSERT_TRUE(t.core->isInit());
    EXPECT_FALSE(test::await(t.core->getProxiesGroups()).isEmpty());
    EXPECT_EQ(test::await(t.core->mixedPortBound()), false);

    // A launch on a port nobody holds binds it.
    other.close();
    ASSERT_EQ(test::await(t.core->setupConfig(paramsOf(CoreRuntimeFixture::profile(unusedPort())))), std::nullopt);
    EXPECT_EQ(test::await(t.core->mixedPortBound()), true);
}

TEST(CoreFacadeIntegration, ARequestWithoutNodesStopsTheCore)
{
    CoreUnderTest t;
    ASSERT_EQ(test::await(t.core->setupConfig(paramsOf(CoreRuntimeFixture::profile()))), std::nullopt);
    ASSERT_TRUE(t.core->isInit());
    Json empty = CoreRuntimeFixture::profile();
    empty["proxies"] = Json::array();
    EXPECT_EQ(test::await(t.core->setupConfig(paramsOf(empty))), std::nullopt);
    EXPECT_FALSE(t.core->isInit());
    EXPECT_TRUE(test::waitUntil([&] { return t.fixture.standInProcesses().isEmpty(); }));
}

TEST(CoreFacadeIntegration, ProvidersAreReadFromTheRunningCoreOnly)
{
    CoreUnderTest t;
    EXPECT_TRUE(test::await(t.core->getExternalProviders()).isEmpty());
    Json config = CoreRuntimeFixture::profile();
    config["proxy-providers"] = {
        { "extra",
          { { "type", "inline" },
            { "payload",
              { { { "name", "C" }, { "type", "ss" }, { "server", "127.0.0.1" }, { "port", 3 } },
                { { "name", "D" }, { "type", "ss" }, { "server", "127.0.0.1" }, { "port", 4 } } } } } },
    };
    ASSERT_EQ(test::await(t.core->setupConfig(paramsOf(config))), std::nullopt);
    const auto providers = test::await(t.core->getExternalProviders());
    ASSERT_EQ(providers.size(), 1);
    EXPECT_EQ(providers[0].name, QStringLiteral("extra"));
    EXPECT_EQ(providers[0].vehicleType, QStringLiteral("Inline"));
    EXPECT_EQ(providers[0].count, 2);
    EXPECT_EQ(test::await(t.core->getExternalProvider(QStringLiteral("extra"))), providers[0]);
    EXPECT_FALSE(test::await(t.core->getExternalProvider(QStringLiteral("missing"))));
    EXPECT_EQ(test::await(t.core->refreshProviderHealthChecks()), 1);
}

} // namespace
} // namespace kestivo
