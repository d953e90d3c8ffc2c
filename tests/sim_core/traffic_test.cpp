// Traffic through the mixed inbound and the streams that report it.

#include "core_process_fixture.h"
#include "support/async_test.h"

#include <QLocalSocket>
#include <QNetworkRequest>
#include <QWebSocket>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

std::string proxyUrl(const char* scheme, quint16 port, const char* credentials = "")
{
    return std::string(scheme) + "://" + credentials + "127.0.0.1:" + std::to_string(port);
}

// Fetches the same page by plain HTTP proxying, CONNECT and SOCKS5, then tries two refused logins.
// The server's own request count tells whether a refusal really stopped the request before the
// target.
TEST(ZuviCoreTraffic, CurlThroughTheMixedPortReachesALoopbackServerAndIsCounted)
{
    CoreProcess core;
    CoreJson document = core.baseDocument();
    document["authentication"] = { "alice:wonder land" };
    ASSERT_TRUE(core.start(document));
    LoopbackHttpServer target;
    const QString url = target.url("/hello");

    QByteArray body;
    EXPECT_EQ(runCurl({ "-x", QString::fromStdString(proxyUrl("http", core.mixedPort())), "--proxy-user",
                        "alice:wonder land", url },
                      &body),
              0);
    EXPECT_EQ(body, LoopbackHttpServer::body);
    // Emptied so that the next comparison cannot pass on the previous answer.
    body.clear();
    EXPECT_EQ(runCurl({ "-p", "-x", QString::fromStdString(proxyUrl("http", core.mixedPort())), "--proxy-user",
                        "alice:wonder land", url },
                      &body),
              0); // HTTP CONNECT
    EXPECT_EQ(body, LoopbackHttpServer::body);
    body.clear();
    // Inside a URL the space of the password has to be written %20, while --proxy-user above takes
    // it as it is. With socks5h curl leaves resolving the host name to the proxy.
    EXPECT_EQ(
        runCurl({ "-x", QString::fromStdString(proxyUrl("socks5h", core.mixedPort(), "alice:wonder%20land@")), url },
                &body),
        0);
    EXPECT_EQ(body, LoopbackHttpServer::body);
    EXPECT_EQ(target.requests(), 3);

    // Wrong or missing credentials are refused on both protocols.
    EXPECT_NE(runCurl({ "-f", "-x", QString::fromStdString(proxyUrl("http", core.mixedPort())), url }), 0);
    // A refused SOCKS handshake makes curl fail by itself. The HTTP case above needs -f, since
    // curl otherwise exits with 0 after printing an error page.
    EXPECT_NE(runCurl({ "-x", QString::fromStdString(proxyUrl("socks5h", core.mixedPort(), "alice:nope@")), url }), 0);
    EXPECT_EQ(target.requests(), 3);

    const CoreJson totals = core.get("/connections").json();
    EXPECT_GT(totals["uploadTotal"].get<qint64>(), 0);
    // The body is 19 bytes, so three answers make 57. The total must be higher than that, because
    // more than the bare bodies, such as the response heads, passes through.
    EXPECT_GT(totals["downloadTotal"].get<qint64>(), 3 * static_cast<qint64>(strlen(LoopbackHttpServer::body)));
    // The route is logged as group, slash, node. The group's own name contains a slash, so only
    // the final "A" is the node.
    EXPECT_TRUE(core.waitForOutput("--> 127.0.0.1:" + QByteArray::number(target.port())
                                   + " match Match using "
                                     "My/Group 1/A"));
}

// Sends the same request twice to one running core, first under the rules and then in direct mode,
// so that only the mode can explain the different outcome.
TEST(ZuviCoreTraffic, RulesAndModesDecideTheRoute)
{
    CoreProcess core;
    CoreJson document = core.baseDocument();
    // With an empty list the proxy asks for no login, so the URL below carries none.
    document["authentication"] = CoreJson::array();
    document["rules"] = { "IP-CIDR,127.0.0.0/8,REJECT", "MATCH,DIRECT" };
    ASSERT_TRUE(core.start(document));
    LoopbackHttpServer target;
    const QString proxy = QString::fromStdString(proxyUrl("socks5h", core.mixedPort()));
    EXPECT_NE(runCurl({ "-x", proxy, target.url() }), 0);
    EXPECT_EQ(target.requests(), 0);
    // Direct mode passes over the rules, so the REJECT entry no longer applies, and the change
    // takes effect without a restart.
    EXPECT_EQ(core.call("PATCH", "/configs", R"({"mode":"direct"})").status, 204);
    EXPECT_EQ(runCurl({ "-x", proxy, target.url() }), 0);
    EXPECT_EQ(target.requests(), 1);
}

TEST(ZuviCoreTraffic, ListenersTakeTheirOwnUsersAndProxy)
{
    CoreProcess core;
    CoreJson document = core.baseDocument();
    // The port is released again before the core binds it, so it is fetched shortly before the
    // start.
    const quint16 port = freePort();
    // In the JSON library a braced list of pairs that each begin with a string becomes an object.
    // The additional outer braces make "listeners" and "users" arrays holding one such object.
    document["listeners"] = { { { "name", "__zuvi_api_inbound__" },
                                { "type", "socks" },
                                { "port", port },
                                { "listen", "127.0.0.1" },
                                { "proxy", "Auto" },
                                { "users", { { { "username", "u1" }, { "password", "p1" } } } } } };
    ASSERT_TRUE(core.start(document));
    LoopbackHttpServer target;
    EXPECT_EQ(runCurl({ "-x", QString::fromStdString(proxyUrl("socks5h", port, "u1:p1@")), target.url() }), 0);
    EXPECT_NE(runCurl({ "-x", QString::fromStdString(proxyUrl("socks5h", port)), target.url() }), 0);
    EXPECT_EQ(target.requests(), 1);
    // The listener's "proxy" entry names the group, so the connection goes to Auto, not to the
    // "My/Group 1" that the Match rule of the base document leads to.
    EXPECT_TRUE(core.waitForOutput("using Auto/A"));
}

TEST(ZuviCoreTraffic, StreamsOverWebSocketAndLocalSocket)
{
    CoreProcess core;
    ASSERT_TRUE(core.start(core.baseDocument()));
    const QString base = QStringLiteral("ws://127.0.0.1:%1").arg(core.controllerPort());
    // The handler keeps a reference to the caller's list, so the list must outlive the returned
    // socket. It is connected before open(), so no early message is missed.
    const auto open = [&](const QString& path, QList<CoreJson>& messages, bool withSecret = true) {
        auto socket = std::make_unique<QWebSocket>();
        QObject::connect(socket.get(), &QWebSocket::textMessageReceived, [&messages](const QString& text) {
            // With exceptions switched off, bad text gives a discarded value instead of throwing
            // through Qt's signal delivery.
            messages.append(CoreJson::parse(text.toStdString(), nullptr, false));
        });
        QNetworkRequest request { QUrl(base + path) };
        if (withSecret)
            request.setRawHeader("Authorization", QByteArray("Bearer ") + CoreProcess::secret);
        socket->open(request);
        return socket;
    };
    // Declared ahead of the sockets, and therefore destroyed after them, because their handlers
    // append to these lists.
    QList<CoreJson> traffic, memory, logs, refused;
    auto trafficSocket = open("/traffic", traffic);
    auto memorySocket = open("/memory", memory);
    auto logSocket = open("/logs?level=info", logs);
    auto refusedSocket = open("/traffic", refused, false);
    // The messages arrive through the event loop, which waitUntil keeps running. The first
    // elements may be read only after this has passed.
    ASSERT_TRUE(waitUntil([&] { return !traffic.isEmpty() && !memory.isEmpty(); }));
    EXPECT_TRUE(traffic[0].contains("up") && traffic[0].contains("down"));
    EXPECT_GT(memory[0]["inuse"].get<qint64>(), 0);
    EXPECT_TRUE(memory[0].contains("oslimit"));
    EXPECT_TRUE(waitUntil([&] { return refusedSocket->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(refused.isEmpty());

    LoopbackHttpServer target;
    // The streams are already open, so this request gives them something to report: a log line and
    // a download figure above zero.
    ASSERT_EQ(runCurl({ "-x", QString::fromStdString(proxyUrl("http", core.mixedPort())), target.url() }), 0);
    EXPECT_TRUE(waitUntil([&] {
        return std::any_of(logs.begin(), logs.end(), [](const CoreJson& log) {
            return log["type"] == "info" && log["payload"].get<std::string>().find("[TCP]") != std::string::npos;
        });
    }));
    // Samples taken before or after the transfer may be zero, so a single one above zero is
    // enough.
    EXPECT_TRUE(waitUntil(
        [&] { return std::any_of(traffic.begin(), traffic.end(), [](const CoreJson& t) { return t["down"] > 0; }); }));

    // Over the local socket each stream is one JSON object per line.
    QLocalSocket local;
    local.connectToServer(core.socketPath());
    ASSERT_TRUE(local.waitForConnected(3000));
    local.write(QByteArray("GET /memory HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\nAuthorization: Bearer ")
                + CoreProcess::secret + "\r\n\r\n");
    QByteArray received;
    // Waits for the whole head and one complete line after it. The offset 4 skips the blank line's
    // "\r\n\r\n", whose own newline would otherwise count as the end of a body line.
    ASSERT_TRUE(waitUntil([&] {
        received += local.readAll();
        const qsizetype body = received.indexOf("\r\n\r\n");
        return body >= 0 && received.indexOf('\n', body + 4) >= 0;
    }));
    EXPECT_TRUE(received.startsWith("HTTP/1.1 200"));
    // More lines, or part of one, may have arrived by now, so only the first is parsed.
    const QByteArray line = received.mid(received.indexOf("\r\n\r\n") + 4).split('\n').first();
    EXPECT_TRUE(CoreJson::parse(line.toStdString(), nullptr, false).contains("inuse")) << line.toStdString();
}

TEST(ZuviCoreTraffic, UnboundMixedPortIsReportedAsZeroWithTheListenErrorLine)
{
    CoreProcess core;
    QTcpServer occupant;
    // Takes the port before the core starts, so that the core's own bind has to fail.
    ASSERT_TRUE(occupant.listen(QHostAddress::LocalHost, core.mixedPort()));
    CoreJson document = core.baseDocument();
    document["tun"] = { { "enable", true }, { "stack", "gvisor" } };
    ASSERT_TRUE(core.start(document));
    EXPECT_EQ(core.get("/configs").json()["mixed-port"], 0);
    EXPECT_TRUE(core.waitForOutput("level=error msg=\"Start Mixed(http+socks) server error: listen tcp 127.0.0.1:"));
    EXPECT_TRUE(core.waitForOutput("address already in use"));
    // TUN cannot come up here: the core says so and carries on.
    EXPECT_TRUE(core.waitForOutput("msg=\"TUN is off: "));
    // Read after the log line has appeared, when the failed attempt is settled: the document asked
    // for true, and the core reports what it really runs.
    EXPECT_EQ(core.get("/configs").json()["tun"]["enable"], false);
}

TEST(ZuviCoreTraffic, BehavioursFailBindRefuseSelectionsAndKillNodes)
{
    CoreProcess core;
    // The number 1 is how many selections of the group are refused, and the delay of -1 makes node
    // A a dead one.
    core.writeBehaviours({ { "failBind", { "controller" } },
                           { "refuseSelection", { { "My/Group 1", 1 } } },
                           { "proxyDelayMs", { { "A", -1 } } } });
    ASSERT_TRUE(core.start(core.baseDocument()));
    EXPECT_TRUE(core.waitForOutput("External controller listen error: listen tcp 127.0.0.1:"));
    // Status 0 is the default of HttpResult: no HTTP answer came back at all.
    EXPECT_EQ(httpTcp(core.controllerPort(), "GET", "/version", CoreProcess::auth()).status, 0);

    // The local socket still serves: a refused selection, then an accepted one.
    const QByteArray group = "/proxies/" + QUrl::toPercentEncoding("My/Group 1");
    // The single refusal is used up here, so the identical request that follows succeeds. The
    // group is addressed as "My%2FGroup%201", which keeps its slash from splitting the path.
    EXPECT_EQ(core.callLocal("PUT", group, R"({"name":"B"})").status, 503);
    EXPECT_EQ(core.callLocal("PUT", group, R"({"name":"B"})").status, 204);

    // A dead node fails its delay tests, so the url-test group picks the other.
    LoopbackHttpServer target;
    const QByteArray url = QUrl::toPercentEncoding(target.url());
    // Tests the members of the group and answers with one entry per node that responded, so a
    // failed node is absent rather than listed with a figure.
    const CoreJson measured = core.callLocal("GET", "/group/Auto/delay?timeout=2000&url=" + url).json();
    EXPECT_FALSE(measured.contains("A"));
    EXPECT_TRUE(measured.contains("B"));
    // Asked for after the measurement, since its result is what moves the group's choice to B and
    // marks A as not alive.
    const CoreJson auto_ = core.callLocal("GET", "/proxies").json()["proxies"]["Auto"];
    EXPECT_EQ(auto_["now"], "B");
    EXPECT_FALSE(core.callLocal("GET", "/proxies").json()["proxies"]["A"]["alive"].get<bool>());
}

} // namespace
} // namespace kestivo::test
