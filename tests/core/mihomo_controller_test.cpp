/*
 * Drives the core's HTTP controller and its client against a scripted local server, checking the
 * requests sent and how replies and failures are read. A handler picks each reply by the request's
 * target, and the tests await calls made over TCP. Failures surface in two ways: a version probe
 * gives no value and leaves a short word in lastProbeError, while client calls and changeProxy
 * throw HttpClientError. The words for errors and the encoding of paths are also tested alone,
 * without a server.
 */
#include "core/mihomo/core_paths.h"
#include "core/mihomo/mihomo_controller.h"
#include "core/mihomo/pipe/core_pipe.h"
#include "scripted_server_fixture.h"
#include "support/async_test.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

TEST(MihomoController, HeadersEncodingAndRepliesOverTcp)
{
    // The handler captures this by reference, so setting it later changes what the running server
    // answers.
    bool versionIsObject = false;
    ScriptedServer server([&](const ReceivedRequest& r) {
        if (r.target == "/version")
            return versionIsObject ? ScriptedReply::json(200, { { "version", "v1.19" } })
                                   : ScriptedReply::json(200, Json::array({ 1 }));
        if (r.target == "/providers/proxies")
            return ScriptedReply::json(200, { { "providers", { { "p/1", {} }, { "bad", {} }, { "p 3", {} } } } });
        if (r.target == "/providers/proxies/bad/healthcheck")
            return ScriptedReply::status(503);
        if (r.target.startsWith("/proxies/"))
            return ScriptedReply::status(r.body.contains("\"keep\"") ? 202 : 204);
        if (r.target == "/configs")
            return ScriptedReply::json(200, Json::array());
        return ScriptedReply::status(200);
    });
    ASSERT_TRUE(server.listenTcp());

    // With no secret given, no Authorization header may be sent; the second controller has one and
    // sends it as a bearer token.
    MihomoController anonymous("127.0.0.1", server.port());
    EXPECT_EQ(anonymous.route(), ControlRoute::tcp);
    EXPECT_FALSE(anonymous.pipeOpenerIfSettled());
    EXPECT_EQ(await(anonymous.getVersion()), std::nullopt);
    EXPECT_FALSE(server.requests.last().headers.contains("authorization"));

    MihomoController controller("127.0.0.1", server.port(), std::nullopt, { "k3y", {}, {} });
    EXPECT_EQ(await(controller.getVersion()), std::nullopt);
    EXPECT_EQ(server.requests.last().headers.value("authorization"), "Bearer k3y");

    EXPECT_TRUE(await(controller.changeProxy("a/b c?#&", "Node ✓")));
    // The slash and question mark are encoded, so the whole name stays one path component.
    EXPECT_EQ(server.requests.last().target, "/proxies/a%2Fb%20c%3F%23%26");
    EXPECT_EQ(Json::parse(server.requests.last().body.toStdString()), Json({ { "name", "Node ✓" } }));
    EXPECT_EQ(server.requests.last().headers.value("content-type"), "application/json");
    // A new name of "keep" makes the server answer 202, which does not count as a change although
    // it is a success status; 204 does.
    EXPECT_FALSE(await(controller.changeProxy("g", "keep")));

    // An array where an object is expected reads as no configuration, not as an error.
    EXPECT_EQ(await(controller.getConfigs()), std::nullopt);
    EXPECT_TRUE(await(controller.closeConnections()));
    EXPECT_EQ(server.requests.last().method, "DELETE");
    EXPECT_TRUE(await(controller.flushDnsCache()));
    EXPECT_EQ(server.requests.last().target, "/cache/dns/flush");

    // Three providers are listed and one answers 503, so the count is 2; a failed check does not
    // fail the call.
    EXPECT_EQ(await(controller.refreshProviderHealthChecks()), 2);
    EXPECT_EQ(server.requests.last().target, "/providers/proxies/p%203/healthcheck");

    // A failed probe is remembered until a reply comes, object or not.
    const quint16 port = server.port();
    server.closeAll();
    EXPECT_EQ(await(controller.getVersion()), std::nullopt);
    EXPECT_EQ(controller.lastProbeError(), "connection_refused");
    // With the server gone, these calls report the failure in their result, false or zero, and do
    // not throw.
    EXPECT_FALSE(await(controller.closeConnections()));
    EXPECT_EQ(await(controller.refreshProviderHealthChecks()), 0);
    // The same port again, because the controller keeps the address it was built with.
    ASSERT_TRUE(server.listenTcp(port));
    // An array still gives no version, but any reply proves the core reachable and clears the
    // error.
    EXPECT_EQ(await(controller.getVersion()), std::nullopt);
    EXPECT_EQ(controller.lastProbeError(), std::nullopt);
    versionIsObject = true;
    EXPECT_EQ(await(controller.getVersion()), "v1.19");
}

TEST(MihomoController, ChangeProxyPassesErrorsAndCloseEndsRequests)
{
    ScriptedServer server([](const ReceivedRequest& r) {
        return r.target == "/slow" ? ScriptedReply::silence() : ScriptedReply::json(503, { { "message", "no" } });
    });
    ASSERT_TRUE(server.listenTcp());
    MihomoController controller("127.0.0.1", server.port());
    // Unlike the 202 above, a 503 is thrown to the caller.
    try {
        await(controller.changeProxy("g", "n"));
        ADD_FAILURE() << "no error";
    } catch (const HttpClientError& e) {
        EXPECT_EQ(e.kind(), HttpErrorKind::badResponse);
        // The exception has to be classified inside the handler, where current_exception still
        // refers to it.
        EXPECT_EQ(MihomoController::classifyProbeError(std::current_exception()), "http_503");
    }

    auto client = controller.client();
    std::optional<HttpErrorKind> ended;
    // The coroutine uses the captures kept in this lambda object, so the lambda has to live until
    // the task has ended.
    auto body = [&]() -> QCoro::Task<> {
        try {
            co_await client->get("/slow");
        } catch (const HttpClientError& e) {
            ended = e.kind();
        }
    };
    auto task = body();
    // The first request was changeProxy; waiting for the second makes sure close meets a call
    // already in flight.
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() == 2; }));
    controller.close();
    ASSERT_TRUE(waitUntil([&] { return ended.has_value(); }));
    // A call ended by close reads as a lost connection, not as a cancellation.
    EXPECT_EQ(*ended, HttpErrorKind::connectionError);
}

TEST(MihomoController, AVersionProbeEndsAtItsOwnLimit)
{
    ScriptedServer server([](const ReceivedRequest&) { return ScriptedReply::silence(); });
    ASSERT_TRUE(server.listenTcp());
    MihomoController controller("127.0.0.1", server.port());
    QElapsedTimer timer;
    timer.start();
    // The 900 ms bound separates the 100 ms passed here from the longer default, with room for a
    // slow machine.
    EXPECT_EQ(await(controller.getVersion(100ms)), std::nullopt);
    // Well before the probe's own 1 s receive time-out.
    EXPECT_LT(timer.elapsed(), 900);
    EXPECT_EQ(controller.lastProbeError(), QStringLiteral("receive_timeout"));
}

TEST(MihomoController, ClassifiesProbeErrors)
{
    const auto classify
        = [](auto error) { return MihomoController::classifyProbeError(std::make_exception_ptr(error)); };
    // These errors share one kind and differ only in their text, which decides between refused and
    // reset.
    const auto connection = [](const char* reason) {
        return HttpClientError(HttpErrorKind::connectionError, reason, { {}, reason, 0, {}, {} });
    };
    EXPECT_EQ(classify(HttpClientError(HttpErrorKind::connectionTimeout, "")), "connect_timeout");
    // A time-out while sending shares the word of one while receiving.
    EXPECT_EQ(classify(HttpClientError(HttpErrorKind::sendTimeout, "")), "receive_timeout");
    EXPECT_EQ(classify(HttpClientError::receiveTimeout(1000)), "receive_timeout");
    EXPECT_EQ(classify(HttpClientError(HttpErrorKind::badResponse, "", { {}, {}, 0, {}, {} })), "http_0");
    EXPECT_EQ(classify(HttpClientError::cancelled()), "cancelled");
    EXPECT_EQ(classify(connection("Connection refused")), "connection_refused");
    EXPECT_EQ(classify(connection("Connection reset by peer")), "connection_reset");
    // A pipe error wrapped in a connection error gets the general connection word; the bare one
    // further down is a socket error.
    EXPECT_EQ(classify(HttpClientError::connectionError(std::make_exception_ptr(CorePipeError("open", ENOENT)))),
              "connection_error");
    EXPECT_EQ(classify(HttpClientError(HttpErrorKind::badCertificate, "")), "client_error");
    EXPECT_EQ(classify(CorePipeError("write", EPIPE)), "socket_error");
    EXPECT_EQ(classify(std::runtime_error("x")), "other");
}

TEST(CorePaths, EncodeNamesAsComponents)
{
    // The probe URL is encoded whole; otherwise its own & would end the url parameter and b=2
    // would become another.
    EXPECT_EQ(core_paths::proxyDelay("HK/01 #1", "http://127.0.0.1:8/gen_204?a=1&b=2", 5000),
              "/proxies/HK%2F01%20%231/delay?url=http%3A%2F%2F127.0.0.1%3A8%2Fgen_204%3Fa%3D1%26b%3D2&timeout=5000");
    // The dots stay, but the encoded slash keeps the name from climbing out of /connections.
    EXPECT_EQ(core_paths::connection("../version"), "/connections/..%2Fversion");
    // Other scripts are encoded byte by byte from their UTF-8 form, so the first character becomes
    // %E4%BE%8B.
    EXPECT_EQ(core_paths::dnsQuery("例子.测试", "AAAA"),
              "/dns/query?name=%E4%BE%8B%E5%AD%90.%E6%B5%8B%E8%AF%95&type=AAAA");
    EXPECT_EQ(core_paths::groupWeights("Smart?x"), "/group/Smart%3Fx/weights");
    EXPECT_EQ(core_paths::provider("p&q"), "/providers/proxies/p%26q");
}

TEST(CoreHttpClient, RepliesPastTheirRouteLimitFailWithoutBeingHeldWhole)
{
    // 3 MiB: within the limit of the proxy and connection lists, past the
    // small limit of every other reply, announced or read until close.
    const QByteArray big = "\"" + QByteArray(3 * 1024 * 1024, 'x') + "\"";
    ScriptedServer server([&](const ReceivedRequest& r) {
        if (r.target == "/stream")
            return ScriptedReply { { "HTTP/1.1 200 OK\r\n\r\n", big }, 0, true };
        return ScriptedReply {
            { "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(big.size()) + "\r\n\r\n", big }, 0, true
        };
    });
    ASSERT_TRUE(server.listenTcp());
    MihomoController controller("127.0.0.1", server.port());
    const auto client = controller.client();
    // The whole body comes back: 3145728 letters and two quotes.
    for (const char* target : { "/proxies", "/connections" })
        EXPECT_EQ(await(client->get(QString::fromLatin1(target))).body.size(), big.size()) << target;
    // The delay path begins with /proxies yet gets the small limit, so the larger one may not be
    // granted by prefix.
    for (const char* target : { "/version", "/stream", "/proxies/x/delay?url=u&timeout=1" }) {
        try {
            await(client->get(QString::fromLatin1(target)));
            ADD_FAILURE() << target << " answered";
        } catch (const HttpClientError& error) {
            EXPECT_EQ(error.kind(), HttpErrorKind::badResponse) << target;
            // The status stays 200 although the kind is badResponse: the reply was refused for its
            // size, not its status.
            EXPECT_EQ(error.statusCode(), 200);
            EXPECT_TRUE(error.message().contains(QLatin1String("reply exceeds its limit of"))) << error.what();
        }
    }
    // A caller may set a limit of its own.
    HttpCallOptions small;
    // Far below what /proxies admits by itself, so the throw can come only from the caller's
    // limit.
    small.maxReplyBytes = 1024;
    EXPECT_THROW(await(client->get(QStringLiteral("/proxies"), small)), HttpClientError);
}

TEST(CoreHttpClient, ADeadlineBoundsTheWholeCallOfATricklingPeer)
{
    // One byte every 100 ms never trips the receive time-out between blocks.
    ScriptedReply trickle { { "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n" }, 100, true };
    // Forty pieces at 100 ms take about 4 s, well past the 500 ms deadline.
    for (int i = 0; i < 40; ++i)
        trickle.pieces.append("x");
    ScriptedServer server([&](const ReceivedRequest&) { return trickle; });
    ASSERT_TRUE(server.listenTcp());
    MihomoController controller("127.0.0.1", server.port());
    const auto client = controller.client();
    HttpCallOptions bounded;
    bounded.deadline = 500ms;
    try {
        await(client->get(QStringLiteral("/zuvi/diag"), bounded));
        ADD_FAILURE() << "the trickle was waited out";
    } catch (const HttpClientError& error) {
        EXPECT_EQ(error.kind(), HttpErrorKind::receiveTimeout) << error.what();
        // The message names the limit that ran out, which tells the deadline from the ordinary
        // receive time-out of the same kind.
        EXPECT_TRUE(error.message().contains(QLatin1String("500 ms"))) << error.what();
    }
    // A caller's own cancellation still reads as one.
    CancelSignal cancel;
    HttpCallOptions both;
    // Long enough that the cancellation at 200 ms comes first.
    both.deadline = 10s;
    both.cancel = cancel;
    // The timer fires its own copy of the signal, which works because copies share their state.
    QTimer::singleShot(200ms, [cancel]() mutable { cancel.fire(); });
    try {
        await(client->get(QStringLiteral("/zuvi/diag"), both));
        ADD_FAILURE() << "not cancelled";
    } catch (const HttpClientError& error) {
        EXPECT_EQ(error.kind(), HttpErrorKind::cancel) << error.what();
    }
}
