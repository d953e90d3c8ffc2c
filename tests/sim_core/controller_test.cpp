// The controller's route contract over TCP and the local socket, the secret,
// and its answers to malformed requests.

#include "core_process_fixture.h"
#include "support/async_test.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

// The test framework builds a new fixture for each test, so selections and patches made in one
// test do not reach the next.
class ZuviCoreController : public ::testing::Test {
protected:
    // A fatal failure here makes the framework skip the test body, so no test runs against a core
    // that did not come up.
    void SetUp() override { ASSERT_TRUE(core.start(core.baseDocument())) << core.errors().toStdString(); }

    // Asks the core anew on each call, so a call made after a change sees the new state.
    CoreJson proxies() { return core.get("/proxies").json()["proxies"]; }

    CoreProcess core;
};

TEST_F(ZuviCoreController, EveryRouteNeedsTheSecretOnBothTransports)
{
    const QList<QPair<QByteArray, QByteArray>> wrong { { "Authorization", "Bearer nope" } };
    // Each route is tried over TCP without a header and with a wrong secret, then over the local
    // socket without a header.
    for (const char* target : { "/version", "/proxies", "/configs", "/zuvi/diag", "/traffic" }) {
        EXPECT_EQ(httpTcp(core.controllerPort(), "GET", target).status, 401) << target;
        EXPECT_EQ(httpTcp(core.controllerPort(), "GET", target, wrong).status, 401) << target;
        EXPECT_EQ(httpLocal(core.socketPath(), "GET", target).status, 401) << target;
    }
    EXPECT_EQ(core.get("/version").json()["version"], "zuvi-sim-1.0.0");
    EXPECT_EQ(core.callLocal("GET", "/version").json()["version"], "zuvi-sim-1.0.0");
    // The mask keeps the read bit for the group and the read and write bits for others. The result
    // must be empty, and the owner's bits are not looked at.
    EXPECT_EQ(QFileInfo(core.socketPath()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
}

TEST(ZuviCoreControllerSecret, EmptySecretMeansNoCheck)
{
    CoreProcess core;
    CoreJson document = core.baseDocument();
    // The secret must be changed before the start, so this test cannot use the fixture, which
    // starts the unmodified document.
    document["secret"] = "";
    ASSERT_TRUE(core.start(document));
    EXPECT_EQ(httpTcp(core.controllerPort(), "GET", "/version").status, 200);
    EXPECT_EQ(httpLocal(core.socketPath(), "GET", "/configs").status, 200);
}

TEST_F(ZuviCoreController, ProxiesListBuiltinsAndGlobalOverEverything)
{
    const CoreJson all = proxies();
    EXPECT_EQ(all["DIRECT"]["type"], "Direct");
    EXPECT_EQ(all["REJECT"]["type"], "Reject");
    EXPECT_EQ(all["A"]["type"], "Shadowsocks");
    EXPECT_EQ(all["Auto"]["type"], "URLTest");
    EXPECT_EQ(all["GLOBAL"]["type"], "Selector");
    // Arrays compare by order too: the built-ins come first, then the nodes and then the groups,
    // both in document order.
    EXPECT_EQ(all["GLOBAL"]["all"], CoreJson({ "DIRECT", "REJECT", "A", "B", "My/Group 1", "Auto", "Smart" }));
    // A selector for which nothing has been chosen reports its first member: DIRECT here, and A
    // for the group below.
    EXPECT_EQ(all["GLOBAL"]["now"], "DIRECT");
    EXPECT_EQ(all["My/Group 1"]["now"], "A");
    EXPECT_EQ(all["My/Group 1"]["all"], CoreJson({ "A", "B", "DIRECT" }));
    // The same answer over the local socket.
    EXPECT_EQ(core.callLocal("GET", "/proxies").json()["proxies"]["GLOBAL"]["all"], all["GLOBAL"]["all"]);
}

TEST_F(ZuviCoreController, SelectorsRememberTheChoiceAndRefuseStrangers)
{
    // The name holds a slash and a space. Encoded as My%2FGroup%201 it stays a single path
    // segment.
    const QByteArray group = "/proxies/" + QUrl::toPercentEncoding("My/Group 1");
    EXPECT_EQ(core.call("PUT", group, R"({"name":"B"})").status, 204);
    EXPECT_EQ(proxies()["My/Group 1"]["now"], "B");
    // Set over the local socket and read back over TCP, which shows that both transports act on
    // the same state.
    EXPECT_EQ(core.callLocal("PUT", "/proxies/GLOBAL", R"({"name":"Auto"})").status, 204);
    EXPECT_EQ(proxies()["GLOBAL"]["now"], "Auto");

    // A stranger, a group that is no selector or an unusable body gives 400, while an unknown
    // group name gives 404.
    EXPECT_EQ(core.call("PUT", group, R"({"name":"Nowhere"})").status, 400);
    EXPECT_EQ(core.call("PUT", "/proxies/Auto", R"({"name":"B"})").status, 400); // not a selector
    EXPECT_EQ(core.call("PUT", "/proxies/Missing", R"({"name":"B"})").status, 404);
    EXPECT_EQ(core.call("PUT", group, "not json").status, 400);
    EXPECT_EQ(core.call("PUT", group, R"({"name":7})").status, 400);
    // None of the refused requests may have moved the earlier choice.
    EXPECT_EQ(proxies()["My/Group 1"]["now"], "B");
}

TEST_F(ZuviCoreController, ConfigsPatchAndForcedReload)
{
    CoreJson configs = core.get("/configs").json();
    EXPECT_EQ(configs["mixed-port"], core.mixedPort());
    EXPECT_EQ(configs["mode"], "rule");

    // The mode is accepted in any case seen here and reported in lower case, and the unknown key
    // does not spoil the patch.
    EXPECT_EQ(core.call("PATCH", "/configs", R"({"mode":"Global","log-level":"warning","unknown-key":1})").status, 204);
    configs = core.get("/configs").json();
    EXPECT_EQ(configs["mode"], "global");
    EXPECT_EQ(configs["log-level"], "warning");
    EXPECT_EQ(core.call("PATCH", "/configs", R"({"mode":"sideways"})").status, 400);
    EXPECT_EQ(core.call("PATCH", "/configs", R"({"mixed-port":"x"})").status, 400);
    EXPECT_EQ(core.call("PATCH", "/configs", "[1,2]").status, 400);
    // The three refused patches must leave the mode from the accepted one in place.
    EXPECT_EQ(core.get("/configs").json()["mode"], "global");

    // Moving the mixed port rebinds it.
    const quint16 moved = freePort();
    // The port goes into the text as a bare number, since a string value is refused above.
    EXPECT_EQ(core.call("PATCH", "/configs", QByteArray("{\"mixed-port\":") + QByteArray::number(moved) + "}").status,
              204);
    EXPECT_EQ(core.get("/configs").json()["mixed-port"], moved);

    // A full reload replaces the outbounds and forgets selections.
    EXPECT_EQ(core.call("PUT", "/proxies/GLOBAL", R"({"name":"A"})").status, 204);
    CoreJson document = core.baseDocument();
    document["proxies"].push_back({ { "name", "C" }, { "type", "trojan" } });
    // The payload is a configuration text inside a JSON string, hence two dumps: the inner one
    // writes the document, the outer one quotes and escapes it.
    const QByteArray body = QByteArray::fromStdString(CoreJson { { "payload", document.dump() } }.dump());
    EXPECT_EQ(core.call("PUT", "/configs?force=true", body).status, 204);
    EXPECT_TRUE(proxies().contains("C"));
    // GLOBAL was set to A just before the reload, so finding its first member again proves that
    // the choice was dropped.
    EXPECT_EQ(proxies()["GLOBAL"]["now"], "DIRECT");

    // This document still contains C, so only the first node's type makes it fail.
    document["proxies"][0]["type"] = "warp-drive";
    const HttpResult refused = core.call("PUT", "/configs?force=true",
                                         QByteArray::fromStdString(CoreJson { { "payload", document.dump() } }.dump()));
    EXPECT_EQ(refused.status, 400);
    EXPECT_TRUE(refused.body.contains("unsupport proxy type"));
    EXPECT_TRUE(proxies().contains("C")); // the running configuration stays
    EXPECT_EQ(core.call("PUT", "/configs?force=true", R"({"path":"/etc/hostname"})").status, 400);
    EXPECT_EQ(core.call("POST", "/configs/geo").status, 204);
}

TEST_F(ZuviCoreController, DelaysAreMeasuredAgainstTheTestAddress)
{
    LoopbackHttpServer target;
    // The address travels as a query value, so its colon and slashes are encoded.
    const QByteArray url = QUrl::toPercentEncoding(target.url("/generate_204"));
    HttpResult reply = core.call("GET", "/proxies/A/delay?timeout=2000&url=" + url);
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    // A loopback answer is almost instant, yet the reported delay must be at least 1.
    EXPECT_GE(reply.json()["delay"].get<int>(), 1);
    EXPECT_EQ(target.requests(), 1);
    const CoreJson history = proxies()["A"]["history"];
    // One measurement on a freshly started core leaves one entry. The check is fatal because
    // reading element 0 of an empty constant array is undefined.
    ASSERT_EQ(history.size(), 1u);
    EXPECT_GT(history[0]["delay"].get<int>(), 0);
    EXPECT_TRUE(history[0].contains("time"));

    reply = core.call("GET", "/group/Auto/delay?timeout=2000&url=" + url);
    ASSERT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.json().contains("A") && reply.json().contains("B"));

    // Weights are served for the smart group, one entry for each of its two members. The url-test
    // group Auto answers the same route with 400.
    const CoreJson weights = core.get("/group/Smart/weights").json();
    EXPECT_EQ(weights["weights"].size(), 2u);
    EXPECT_EQ(weights["weights"][0]["Weight"].is_number(), true);
    EXPECT_EQ(core.get("/group/Auto/weights").status, 400);

    // The three failures stay distinguishable: 503 for a node that rejects the connection, 400 for
    // a missing parameter, 404 for an unknown node.
    EXPECT_EQ(core.get("/proxies/REJECT/delay?timeout=500&url=" + url).status, 503);
    EXPECT_EQ(core.get("/proxies/A/delay?url=" + url).status, 400); // no timeout
    EXPECT_EQ(core.get("/proxies/Nope/delay?timeout=500&url=" + url).status, 404);

    // A server that accepts but never answers runs into the time-out.
    QTcpServer silent;
    // The system completes connections to a listening socket by itself, so the core connects and
    // then waits for a reply that nobody writes.
    silent.listen(QHostAddress::LocalHost, 0);
    const QByteArray silentUrl
        = QUrl::toPercentEncoding(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()));
    EXPECT_EQ(core.get("/proxies/B/delay?timeout=300&url=" + silentUrl).status, 504);
    EXPECT_FALSE(proxies()["B"]["alive"].get<bool>());
}

TEST_F(ZuviCoreController, QueriesAndMaintenanceRoutes)
{
    const CoreJson rules = core.get("/rules").json();
    ASSERT_EQ(rules["rules"].size(), 1u);
    EXPECT_EQ(rules["rules"][0]["type"], "Match");
    EXPECT_EQ(rules["rules"][0]["proxy"], "My/Group 1");

    const CoreJson dns = core.get("/dns/query?name=localhost&type=A").json();
    // Fatal because the next line indexes a constant object, where a missing key must not be read.
    ASSERT_TRUE(dns.contains("Answer")) << dns.dump();
    EXPECT_EQ(dns["Answer"][0]["data"], "127.0.0.1");
    EXPECT_EQ(core.get("/dns/query?type=A").status, 400);
    EXPECT_EQ(core.get("/dns/query?name=localhost&type=BOGUS").status, 400);

    EXPECT_EQ(core.call("POST", "/cache/dns/flush").status, 204);
    EXPECT_EQ(core.callLocal("POST", "/cache/fakeip/flush").status, 204);
    EXPECT_EQ(core.call("DELETE", "/connections").status, 204);
    // Closing a connection that does not exist still counts as success.
    EXPECT_EQ(core.call("DELETE", "/connections/no-such-id").status, 204);
    const CoreJson connections = core.get("/connections").json();
    EXPECT_TRUE(connections["connections"].is_array());
    EXPECT_TRUE(connections.contains("uploadTotal") && connections.contains("downloadTotal"));

    const HttpResult diag = core.get("/zuvi/diag");
    EXPECT_TRUE(diag.head.contains("text/plain"));
    EXPECT_TRUE(diag.body.contains("mixed_port: " + QByteArray::number(core.mixedPort())));

    // An unknown path gives 404, while a known path with an unsupported method gives 405.
    EXPECT_EQ(core.get("/no/such/route").status, 404);
    EXPECT_EQ(core.call("DELETE", "/version").status, 405);
}

TEST(ZuviCoreControllerProviders, ProvidersListTheirNodesAndRunHealthChecks)
{
    CoreProcess core;
    QFile file(core.home() + "/providers/sub.yaml");
    // The folder must exist before the file in it can be opened, and both must be there before the
    // core starts and reads the provider.
    QDir().mkpath(core.home() + "/providers");
    file.open(QIODevice::WriteOnly);
    // P2 has neither server nor port and is still expected among the nodes.
    file.write("proxies:\n  - {name: P1, type: trojan, server: 127.0.0.1, port: 3}\n  - {name: P2, type: ss}\n");
    file.close();
    LoopbackHttpServer target;
    CoreJson document = core.baseDocument();
    document["proxy-providers"] = { { "sub",
                                      { { "type", "file" },
                                        { "path", "./providers/sub.yaml" },
                                        { "health-check", { { "url", target.url().toStdString() } } } } } };
    // This group names no members of its own, so its list P1, P2 further down can come only from
    // the provider.
    document["proxy-groups"].push_back({ { "name", "FromSub" }, { "type", "select" }, { "use", { "sub" } } });
    ASSERT_TRUE(core.start(document));

    const CoreJson providers = core.get("/providers/proxies").json()["providers"];
    ASSERT_TRUE(providers.contains("sub"));
    EXPECT_EQ(providers["sub"]["vehicleType"], "File");
    EXPECT_EQ(providers["sub"]["proxies"].size(), 2u);
    const CoreJson one = core.get("/providers/proxies/sub").json();
    for (const char* key : { "name", "type", "vehicleType", "proxies", "path", "updatedAt" })
        EXPECT_TRUE(one.contains(key)) << key;
    EXPECT_EQ(core.get("/proxies").json()["proxies"]["FromSub"]["all"], CoreJson({ "P1", "P2" }));

    EXPECT_EQ(core.get("/providers/proxies/sub/healthcheck").status, 204);
    // One health check sends one request for each node: two nodes, two requests.
    EXPECT_EQ(target.requests(), 2);
    EXPECT_EQ(core.get("/proxies").json()["proxies"]["P1"]["history"].size(), 1u);
    EXPECT_EQ(core.get("/providers/proxies/none").status, 404);
}

/// A group's filters are lists of patterns split at backticks, as the
/// upstream core reads them, never one pattern holding a backtick.
TEST(ZuviCoreControllerFilters, FiltersSplitAtBackticks)
{
    CoreProcess core;
    CoreJson document = core.baseDocument();
    // AB begins with A and ends with B, so it tells anchored patterns from loose ones.
    document["proxies"].push_back({ { "name", "AB" }, { "type", "ss" }, { "server", "127.0.0.1" }, { "port", 3 } });
    // Split, the filter is ^A$ and ^B$, which picks A and B but not AB.
    document["proxy-groups"].push_back(
        { { "name", "Picked" }, { "type", "select" }, { "include-all", true }, { "filter", "^A$`^B$" } });
    // Split, ^A matches A and AB, while \.$ matches no name here. Unsplit, the pattern would need
    // a backtick in the name and pick nothing. The group Auto also begins with A but is not
    // picked.
    document["proxy-groups"].push_back(
        { { "name", "Widened" }, { "type", "select" }, { "include-all", true }, { "filter", "^A`\\.$" } });
    // Both excluded patterns apply, so of A, B and AB only AB remains.
    document["proxy-groups"].push_back(
        { { "name", "Rest" }, { "type", "select" }, { "include-all-proxies", true }, { "exclude-filter", "^A$`^B$" } });
    ASSERT_TRUE(core.start(document)) << core.errors().toStdString();

    const CoreJson all = core.get("/proxies").json()["proxies"];
    EXPECT_EQ(all["Picked"]["all"], CoreJson({ "A", "B" }));
    EXPECT_EQ(all["Widened"]["all"], CoreJson({ "A", "AB" })) << "the part before the backtick stands alone";
    EXPECT_EQ(all["Rest"]["all"], CoreJson({ "AB" }));
}

TEST_F(ZuviCoreController, MalformedRequestsGetA4xxAndTheCoreCarriesOn)
{
    // Sent as raw bytes because the other helpers build well-formed requests.
    EXPECT_TRUE(rawTcp(core.controllerPort(), "NOT AN HTTP REQUEST\r\n\r\n").startsWith("HTTP/1.1 400"));
    EXPECT_TRUE(rawTcp(core.controllerPort(), "GET /version HTTP/1.1\r\nX: " + QByteArray(70000, 'a') + "\r\n\r\n")
                    .startsWith("HTTP/1.1 431"));
    EXPECT_TRUE(rawTcp(core.controllerPort(), "PUT /configs HTTP/1.1\r\nContent-Length: -4\r\n\r\n")
                    .startsWith("HTTP/1.1 400"));
    // No body follows, so the refusal has to come from the announced length alone. A core waiting
    // for the body would leave the reply empty.
    EXPECT_TRUE(rawTcp(core.controllerPort(), "PUT /configs HTTP/1.1\r\nContent-Length: 999999999\r\n\r\n")
                    .startsWith("HTTP/1.1 413"));
    EXPECT_EQ(core.call("PATCH", "/configs", "{\"tun\": 5}").status, 400);
    EXPECT_EQ(core.get("/proxies/%ZZ").status, 404);
    // After all these bad requests the same process must still answer.
    EXPECT_EQ(core.get("/version").status, 200);
    EXPECT_EQ(core.process().state(), QProcess::Running);
}

} // namespace
} // namespace kestivo::test
