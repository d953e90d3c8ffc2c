/*
 * Tests how control requests choose between TCP and a local pipe. While the route is undecided, a
 * request tries TCP first and may be rescued over the pipe; one TCP success settles on TCP, while
 * the pipe needs two rescues. Once settled, the other route is left alone. The fixture runs a
 * scripted server on the pipe and aims TCP at an unused port, so a test opens a TCP listener
 * itself when it wants that route to respond.
 */
#include "core/mihomo/duplex_http_adapter.h"
#include "core/mihomo/fallback_http_adapter.h"
#include "core/mihomo/pipe/core_pipe.h"
#include "core/mihomo/socket_http_transport.h"
#include "scripted_server_fixture.h"
#include "support/async_test.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

class FallbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pipeServer.listenLocal(pipePath));
        makeAdapter(unusedPort());
    }

    void makeAdapter(quint16 tcpPort)
    {
        // Kept so a test can later open a listener on the very port the adapter already targets.
        port = tcpPort;
        // A new adapter starts undecided, but the settled list is not cleared here.
        adapter = std::make_unique<FallbackHttpAdapter>(std::make_unique<SocketHttpTransport>("127.0.0.1", port),
                                                        std::make_unique<DuplexHttpAdapter>(corePipeOpener(pipePath)),
                                                        [this](ControlRoute route, std::optional<QString> reason) {
                                                            settled.append({ route, reason });
                                                        });
    }

    HttpResponse fetch(QString method, QString target, QByteArray body = {}, std::chrono::milliseconds timeout = 2s)
    {
        HttpRequest request;
        request.method = std::move(method);
        request.target = std::move(target);
        request.body = std::move(body);
        request.receiveTimeout = timeout;
        return await(adapter->fetch(request));
    }

    QTemporaryDir dir;
    QString pipePath = dir.filePath("zuvocore-1-00000000");
    // The reply names its route, so a test can tell who answered.
    ScriptedServer pipeServer { [](const ReceivedRequest& r) {
        return ScriptedReply::json(200, { { "via", "pipe" }, { "target", r.target.toStdString() } });
    } };
    quint16 port = 0;
    std::unique_ptr<FallbackHttpAdapter> adapter;
    QList<QPair<ControlRoute, std::optional<QString>>> settled;
};

} // namespace

TEST_F(FallbackTest, SecondPipeRescueSettlesOnPipe)
{
    // Nothing listens on TCP, so this is the first rescue, and one alone decides nothing.
    EXPECT_EQ(fetch("GET", "/version").json()->at("via"), "pipe");
    EXPECT_EQ(adapter->route(), ControlRoute::undecided);
    EXPECT_TRUE(settled.isEmpty());

    EXPECT_EQ(fetch("GET", "/configs").status, 200);
    EXPECT_EQ(adapter->route(), ControlRoute::pipe);
    ASSERT_EQ(settled.size(), 1);
    EXPECT_EQ(settled[0].first, ControlRoute::pipe);
    EXPECT_EQ(settled[0].second, "connectionError");

    // Settled: a TCP listener appearing later changes nothing.
    ScriptedServer tcp([](const ReceivedRequest&) { return ScriptedReply::status(204); });
    ASSERT_TRUE(tcp.listenTcp(port));
    EXPECT_EQ(fetch("GET", "/proxies").json()->at("via"), "pipe");
    EXPECT_TRUE(tcp.requests.isEmpty());
    EXPECT_EQ(settled.size(), 1);
    EXPECT_EQ(controlRouteText(adapter->route()), "ControlRoute.pipe");
}

TEST_F(FallbackTest, TcpSuccessSettlesOnTcpEvenAfterAPipeRescue)
{
    EXPECT_EQ(fetch("GET", "/version").json()->at("via"), "pipe");
    ScriptedServer tcp([](const ReceivedRequest&) { return ScriptedReply::json(200, { { "via", "tcp" } }); });
    ASSERT_TRUE(tcp.listenTcp(port));
    // The listener opened after one rescue, and a single TCP answer outweighs it.
    EXPECT_EQ(fetch("GET", "/version").json()->at("via"), "tcp");
    EXPECT_EQ(adapter->route(), ControlRoute::tcp);
    ASSERT_EQ(settled.size(), 1);
    EXPECT_EQ(settled[0].first, ControlRoute::tcp);
    EXPECT_EQ(settled[0].second, std::nullopt);

    // Settled on TCP: a TCP failure is not retried over the pipe.
    tcp.closeAll();
    // The earlier rescue already counts as a request, so the check compares against this number,
    // not zero.
    const int pipeRequests = pipeServer.requests.size();
    EXPECT_THROW(fetch("GET", "/version"), HttpClientError);
    EXPECT_EQ(pipeServer.requests.size(), pipeRequests);
}

TEST_F(FallbackTest, ReceiveTimeoutIsRetriedForGetOnly)
{
    // The request arrives but no answer does, so the client cannot know whether it took effect.
    // Repeating a POST could run it twice; a GET is meant only to read.
    ScriptedServer tcp([](const ReceivedRequest&) { return ScriptedReply::silence(); });
    ASSERT_TRUE(tcp.listenTcp());
    makeAdapter(tcp.port());

    try {
        fetch("POST", "/configs/geo", {}, 150ms);
        ADD_FAILURE() << "POST succeeded";
    } catch (const HttpClientError& e) {
        EXPECT_EQ(e.kind(), HttpErrorKind::receiveTimeout);
    }
    EXPECT_TRUE(pipeServer.requests.isEmpty());

    EXPECT_EQ(fetch("GET", "/version", {}, 150ms).json()->at("via"), "pipe");
    EXPECT_EQ(adapter->lastTcpError(), "receiveTimeout");
}

TEST_F(FallbackTest, BodyGoesWholeOnBothAttempts)
{
    // TCP takes the request and hangs up without a reply.
    ScriptedServer tcp([](const ReceivedRequest&) { return ScriptedReply { {}, 0, true }; });
    ASSERT_TRUE(tcp.listenTcp());
    makeAdapter(tcp.port());
    // 12 + 100000 + 2 bytes, large enough that a body sent only in part, or used up by the first
    // attempt, would show in the comparisons.
    const QByteArray body = R"({"payload":")" + QByteArray(100000, 'y') + R"("})";
    // Unlike a timeout, a connection closed without a reply is retried even for a PUT.
    EXPECT_EQ(fetch("PUT", "/configs?force=true", body).status, 200);
    ASSERT_EQ(tcp.requests.size(), 1);
    ASSERT_EQ(pipeServer.requests.size(), 1);
    EXPECT_EQ(tcp.requests[0].body, body);
    EXPECT_EQ(pipeServer.requests[0].body, body);
}

TEST_F(FallbackTest, BothRoutesFailingGivesTheTcpError)
{
    pipeServer.closeAll();
    QFile::remove(pipePath);
    try {
        fetch("GET", "/version");
        ADD_FAILURE() << "succeeded";
    } catch (const HttpClientError& e) {
        EXPECT_EQ(e.kind(), HttpErrorKind::connectionError);
        // The refusal comes from TCP; the pipe's own error is available only through
        // lastPipeError.
        EXPECT_TRUE(e.details().underlyingText.contains("refused", Qt::CaseInsensitive));
    }
    EXPECT_EQ(adapter->lastPipeError(), "pipe_open_not_found");
    EXPECT_EQ(adapter->route(), ControlRoute::undecided);
}
