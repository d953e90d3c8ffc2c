// The control channel against the ZuviCore stand-in, over loopback TCP and
// over its private socket.

#include "core/mihomo/core_paths.h"
#include "core/mihomo/core_stream_subscriptions.h"
#include "core/mihomo/mihomo_controller.h"
#include "core/mihomo/mihomo_message.h"
#include "scripted_server_fixture.h"
#include "support/async_test.h"
#include "zuvi_core_fixture.h"

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

// Selects how the core is reached in a run: tcp over the loopback controller, pipe over the
// private socket alone. Each test below runs once for either value.
enum class Transport { tcp, pipe };

class CoreChannelTest : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override
    {
        // Without its TCP controller the core is reached only through the
        // socket, so the controller falls back and settles there.
        const Json behaviours
            = GetParam() == Transport::pipe ? Json { { "failBind", { "controller" } } } : Json::object();
        // A fatal failure here ends SetUp, and gtest then skips the test body, so no test runs
        // with a null controller.
        ASSERT_TRUE(core.start(behaviours)) << core.errors().toStdString();
        controller = makeController();
    }

    // The pipe name is left out and the socket path goes into the options instead, so the
    // controller has to find its route by itself. The callback captures the fixture, which means
    // that every controller made here reports into the same settled list.
    std::unique_ptr<MihomoController> makeController(const QString& secret = ZuviCoreFixture::secret)
    {
        return std::make_unique<MihomoController>(
            "127.0.0.1", core.port(), std::nullopt,
            MihomoController::Options { secret, core.socketPath(), [this](ControlRoute route, auto reason) {
                                           // A missing reason is stored as "-", so the tests
                                           // compare plain strings: "-" for TCP, "connectionError"
                                           // after the fallback.
                                           settled.append({ route, reason.value_or("-") });
                                       } });
    }

    // Asks the controller for its client on every call, so a request goes by the route that holds
    // at that moment and not by one remembered from earlier.
    HttpResponse call(QString method, QString target, std::optional<Json> body = std::nullopt)
    {
        auto client = controller->client();
        return await(client->send(std::move(method), std::move(target), std::move(body)));
    }

    // Declared before the controller and so destroyed after it: the fixture outlives the
    // controller that talks to it.
    ZuviCoreFixture core;
    std::unique_ptr<MihomoController> controller;
    QList<QPair<ControlRoute, QString>> settled;
};

// A body that is not JSON becomes a null value, so the checks on it fail as expectations and need
// no test of the optional at each call.
Json objectOf(const HttpResponse& response)
{
    return response.json().value_or(Json());
}

} // namespace

TEST_P(CoreChannelTest, EveryControllerCall)
{
    ASSERT_TRUE(await(controller->getVersion()).has_value());
    EXPECT_EQ(controller->lastProbeError(), std::nullopt);
    // The version probe is answered on both transports, yet it settles the route only over TCP.
    // Over the socket the route is still undecided afterwards, and there is no opener to hand out.
    if (GetParam() == Transport::tcp) {
        EXPECT_EQ(controller->route(), ControlRoute::tcp);
        EXPECT_FALSE(controller->pipeOpenerIfSettled());
    } else {
        EXPECT_EQ(controller->route(), ControlRoute::undecided);
        EXPECT_FALSE(controller->pipeOpenerIfSettled());
    }

    const auto configs = await(controller->getConfigs());
    ASSERT_TRUE(configs && configs->contains("mixed-port"));
    EXPECT_EQ(GetParam() == Transport::tcp ? ControlRoute::tcp : ControlRoute::pipe, controller->route());
    // The probe and the configs request together report exactly one settlement. A second entry
    // would mean that the route was decided twice.
    ASSERT_EQ(settled.size(), 1);
    EXPECT_EQ(settled[0].second, GetParam() == Transport::tcp ? "-" : "connectionError");
    // Only a route settled on the socket yields an opener. With TCP the optional stays empty even
    // though the route is decided.
    EXPECT_EQ(controller->pipeOpenerIfSettled().has_value(), GetParam() == Transport::pipe);

    // The group name holds a slash and a space, so the change reaches the group only if the name
    // is escaped into a single path segment. Reading the selection back proves that it did, which
    // the returned flag alone would not.
    EXPECT_TRUE(await(controller->changeProxy("My/Group 1", "B")));
    EXPECT_EQ(objectOf(call("GET", "/proxies"))["proxies"]["My/Group 1"]["now"], "B");
    EXPECT_TRUE(objectOf(call("GET", "/proxies"))["proxies"].contains("GLOBAL"));

    EXPECT_LT(call("PATCH", "/configs", Json { { "mode", "global" } }).status, 300);
    EXPECT_EQ(objectOf(call("GET", "/configs"))["mode"], "global");
    Json payload = Json::object();
    payload["payload"] = core.document().dump();
    EXPECT_LT(call("PUT", "/configs?force=true", payload).status, 300);
    EXPECT_LT(call("POST", "/configs/geo").status, 300);

    // A local target that answers 204 to everything gives the delay test a URL that works without
    // internet access.
    ScriptedServer target([](const ReceivedRequest&) { return ScriptedReply::status(204); });
    ASSERT_TRUE(target.listenTcp());
    const auto delay = objectOf(call(
        "GET", core_paths::proxyDelay("A", QStringLiteral("http://127.0.0.1:%1/gen_204").arg(target.port()), 3000)));
    EXPECT_TRUE(delay.contains("delay")) << delay.dump();

    const auto providers = objectOf(call("GET", "/providers/proxies"));
    // Must hold before the lookups below, because providers is const and indexing it cannot add a
    // missing key.
    ASSERT_TRUE(providers.contains("providers"));
    // The result is a count of providers, so it is compared with the size of the list the core has
    // just returned.
    EXPECT_EQ(await(controller->refreshProviderHealthChecks()), int(providers["providers"].size()));
    for (const auto& [name, value] : providers["providers"].items()) {
        Q_UNUSED(value);
        EXPECT_EQ(objectOf(call("GET", core_paths::provider(QString::fromStdString(name))))["name"], name);
    }

    const auto connections = objectOf(call("GET", "/connections"));
    EXPECT_TRUE(connections.contains("uploadTotal") && connections.contains("downloadTotal")
                && connections.contains("connections"));
    EXPECT_TRUE(await(controller->closeConnections()));
    EXPECT_TRUE(objectOf(call("GET", "/rules")).contains("rules"));
    // Only the shape of the answer is checked, since what localhost resolves to depends on the
    // machine.
    EXPECT_TRUE(objectOf(call("GET", core_paths::dnsQuery("localhost", "A"))).is_object());
    EXPECT_TRUE(await(controller->flushDnsCache()));
    EXPECT_LT(call("POST", "/cache/fakeip/flush").status, 300);
    EXPECT_TRUE(call("GET", core_paths::groupWeights("Smart")).json().has_value());
    EXPECT_FALSE(call("GET", "/zuvi/diag").body.isEmpty());
}

TEST_P(CoreChannelTest, WrongSecretIsAProbeError)
{
    // A second controller against the same core, differing in the secret alone. In the socket run
    // TCP is refused as well, yet the error kept is the 401 answered over the socket and not the
    // failed connection.
    auto stranger = makeController("wrong");
    EXPECT_EQ(await(stranger->getVersion()), std::nullopt);
    EXPECT_EQ(stranger->lastProbeError(), "http_401");
}

// The streams ride the route that holds when they are made, reconnect after
// the core restarts on the same addresses, and log lines reach the message
// bus in order.
TEST_P(CoreChannelTest, StreamsSurviveARestartAndLogsReachTheBus)
{
    ASSERT_TRUE(await(controller->getVersion()));
    // Needed for the socket run: the probe alone leaves the route undecided, the opener would be
    // empty, and the streams would be given only a TCP port on which the controller does not
    // listen.
    ASSERT_TRUE(await(controller->getConfigs()));

    CoreStreamSubscriptions streams(
        [this]() -> std::optional<CoreStreamEndpoint> {
            // Reads the opener when the endpoint is asked for, so it reflects the controller's
            // route at that time.
            return CoreStreamEndpoint { controller->pipeOpenerIfSettled(), core.port(), ZuviCoreFixture::secret };
        },
        {}, { 100ms, 300ms });
    streams.setLogForwarding(true);
    struct Logs : AppMessageListener {
        void onLog(const Log& log) override { payloads.append(log.payload); }
        QStringList payloads;
    } logs;
    clashMessage().addListener(&logs);

    streams.subscribe();
    EXPECT_EQ(streams.usesPipe(), GetParam() == Transport::pipe);
    ASSERT_TRUE(waitUntil([&] { return streams.latestTraffic() && streams.latestMemory(); }, 5s));

    spin(200ms); // let the log stream connect
    Json payload = Json::object();
    payload["payload"] = core.document().dump();
    // Reloading the core's own document makes it log a start line and a completion line, the pair
    // whose order is checked next.
    call("PUT", "/configs?force=true", payload);
    ASSERT_TRUE(waitUntil([&] { return logs.payloads.filter("Initial configuration complete").size() == 1; }, 5s));
    const qsizetype started = logs.payloads.indexOf("Start initial configuration in progress");
    // Without this guard a missing start line, index -1, would let the next check look at entry 0
    // and perhaps pass by chance.
    ASSERT_GE(started, 0);
    // value() gives an empty string past the end of the list, so a missing successor fails the
    // check instead of reading out of range.
    EXPECT_TRUE(logs.payloads.value(started + 1).startsWith("Initial configuration complete"));

    core.stop();
    spin(300ms);
    // Taken after the pause, so samples still under way from the stopped core are already counted.
    // A later time can then only come from the restarted one.
    const auto firstAt = streams.latestTrafficAt();
    // Repeats the behaviours of SetUp, so the restarted core is again reachable by the same
    // transport only.
    ASSERT_TRUE(core.start(GetParam() == Transport::pipe ? Json { { "failBind", { "controller" } } } : Json::object()));
    EXPECT_TRUE(waitUntil([&] { return streams.latestTrafficAt() > firstAt; }, 8s));

    streams.stop();
    // Stopping also drops the last sample, so no stale figure is left to show.
    EXPECT_FALSE(streams.latestTraffic());
    clashMessage().removeListener(&logs);
}

// The lambda names the runs, giving for example
// BothTransports/CoreChannelTest.EveryControllerCall/Tcp instead of a bare index.
INSTANTIATE_TEST_SUITE_P(BothTransports, CoreChannelTest, ::testing::Values(Transport::tcp, Transport::pipe),
                         [](const auto& info) { return info.param == Transport::tcp ? "Tcp" : "Socket"; });
