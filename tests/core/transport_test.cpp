/*
 * Tests the HTTP path to the core at three levels: the raw byte stream over a Unix socket, the
 * adapter that runs HTTP over such a stream, and the TCP transport with its kept connection. Most
 * tests script a ScriptedServer, send a request through the layer under test, and then check the
 * result together with what the server recorded. Client and server share one thread, so await()
 * and waitUntil() must run the event loop for either side to move on.
 */
#include "core/mihomo/duplex_http_adapter.h"
#include "core/mihomo/fallback_http_adapter.h"
#include "core/mihomo/pipe/core_pipe.h"
#include "core/mihomo/socket_http_transport.h"
#include "scripted_server_fixture.h"
#include "support/async_test.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

HttpRequest makeRequest(QString method, QString target, QByteArray body = {}, std::chrono::milliseconds receive = 2s)
{
    HttpRequest request;
    request.method = std::move(method);
    request.target = std::move(target);
    request.body = std::move(body);
    request.receiveTimeout = receive;
    return request;
}

// Runs fn and hands back the HttpClientError it throws, so a test can check its fields. If nothing
// is thrown, the test is marked as failed but goes on with a placeholder error of kind unknown; an
// exception of another type passes through.
template <typename Fn> HttpClientError expectClientError(Fn&& fn)
{
    try {
        fn();
    } catch (const HttpClientError& error) {
        return error;
    }
    ADD_FAILURE() << "no HttpClientError";
    return HttpClientError(HttpErrorKind::unknown, {});
}

struct Collected {
    QList<QByteArray> blocks;
    std::exception_ptr error;
    bool ended = false;
};

// Starts the stream and turns the event loop until it ends or fails. The callbacks write into the
// local result, so the stream must not report anything after this returns. The result of the wait
// is not checked here: if neither event came, both error and ended are unset.
Collected runStream(std::unique_ptr<ByteStream> stream)
{
    Collected out;
    stream->start({ {},
                    [&](const QByteArray& b) { out.blocks.append(b); },
                    [&](std::exception_ptr e) { out.error = e; },
                    [&] { out.ended = true; } });
    waitUntil([&] { return out.ended || out.error; });
    return out;
}

class CorePipeTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& name = "core.sock") const { return dir.filePath(name); }
};

} // namespace

TEST_F(CorePipeTest, OpenFailuresAreNotFound)
{
    // No socket at all, and a stale socket file nobody listens on.
    const QString stale = path("stale.sock");
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The address was zeroed above, so copying at most one byte less than the field keeps the
    // terminating zero.
    std::strncpy(address.sun_path, QFile::encodeName(stale).constData(), sizeof address.sun_path - 1);
    // bind() creates the socket file and close() leaves it in place. Without a listen() in
    // between, a connection to it is refused, the same state a crashed process leaves behind.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);

    for (const QString& target : { path("missing.sock"), stale }) {
        QElapsedTimer clock;
        clock.start();
        const auto out = runStream(openCorePipe(target, "GET / HTTP/1.1\r\n\r\n"));
        // Must be fatal: rethrowing a null exception_ptr is undefined behaviour.
        ASSERT_TRUE(out.error);
        try {
            std::rethrow_exception(out.error);
        } catch (const CorePipeError& e) {
            EXPECT_EQ(e.stage(), "open");
            EXPECT_EQ(e.kind(), "not_found");
            EXPECT_EQ(e.toString(), "pipe_open_not_found");
        }
        // The failure has to be reported straight away, not after some connect time-out.
        EXPECT_LT(clock.elapsed(), 500);
    }
}

TEST_F(CorePipeTest, CarriesRequestAndReplyInBoundedBlocks)
{
    // At no more than 65536 bytes a block, 300000 bytes need at least five blocks, so the reply
    // cannot pass in one piece.
    const QByteArray big(300000, 'x');
    ScriptedServer server([&](const ReceivedRequest&) {
        return ScriptedReply { { "HTTP/1.1 200 OK\r\nContent-Length: 300000\r\n\r\n", big }, 0, true };
    });
    ASSERT_TRUE(server.listenLocal(path()));
    const auto out = runStream(openCorePipe(path(), "POST /x HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc"));
    EXPECT_FALSE(out.error);
    QByteArray all;
    for (const auto& block : out.blocks) {
        EXPECT_LE(block.size(), 65536);
        all += block;
    }
    // The stream delivers the reply as raw bytes, head included, so the body is looked for at the
    // end.
    EXPECT_TRUE(all.endsWith(big));
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].body, "abc");
}

TEST_F(CorePipeTest, NameAndPrivateDirectory)
{
    int digit = 0;
    // The injected source makes the random part predictable: 0, 3, 6, 9, 12, 15, 18 % 16 = 2 and
    // 21 % 16 = 5 give the hex digits 0369cf25.
    const QString name = newCorePipeName("/run/user/1/kestivo", 4242, [&] { return digit++ * 3 % 16; });
    EXPECT_EQ(name, "/run/user/1/kestivo/zuvocore-4242-0369cf25");

    const QString fresh = path("fresh");
    ASSERT_EQ(CorePipeDirectory::ensureAt(fresh), fresh);
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const QString loose = path("loose");
    ASSERT_TRUE(QDir().mkdir(loose));
    ::chmod(QFile::encodeName(loose).constData(), 0755);
    // A directory that already exists with wider rights is accepted, but tightened to 0700 on the
    // way.
    ASSERT_EQ(CorePipeDirectory::ensureAt(loose), loose);
    ::stat(QFile::encodeName(loose).constData(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const QString link = path("link");
    ASSERT_TRUE(QFile::link(fresh, link));
    // The link leads to the directory accepted above, so it is refused for being a link and not
    // for its target.
    EXPECT_FALSE(CorePipeDirectory::ensureAt(link));

    QFile file(path("file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_FALSE(CorePipeDirectory::ensureAt(file.fileName()));

    const QString foreign = path("foreign");
    ASSERT_TRUE(QDir().mkdir(foreign));
    // Giving a directory to another owner takes root, so this case is skipped for ordinary users.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        EXPECT_FALSE(CorePipeDirectory::ensureAt(foreign));
    }
}

TEST_F(CorePipeTest, DuplexAdapterFetchesAndMapsFailures)
{
    ScriptedServer server([](const ReceivedRequest& request) {
        if (request.target == "/slow")
            return ScriptedReply::silence();
        if (request.target == "/bad")
            return ScriptedReply { { "HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n" }, 0, true };
        // Size line, data and final chunk are written 5 ms apart, so the decoder has to keep its
        // state between reads to put "echo" together.
        return ScriptedReply {
            { "HTTP/1.1 201 Made\r\nTransfer-Encoding: chunked\r\n\r\n", "4\r\n", "echo\r\n", "0\r\n\r\n" }, 5, true
        };
    });
    ASSERT_TRUE(server.listenLocal(path()));
    DuplexHttpAdapter adapter(corePipeOpener(path()));

    auto request = makeRequest("PUT", "/configs?force=true", "{\"payload\":\"x\"}");
    request.headers = { { "Authorization", "Bearer k" } };
    const auto response = await(adapter.fetch(request));
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.statusMessage, "Made");
    EXPECT_EQ(response.body, "echo");
    EXPECT_EQ(server.requests.last().body, "{\"payload\":\"x\"}");
    EXPECT_EQ(server.requests.last().headers.value("authorization"), "Bearer k");

    auto codec = expectClientError([&] { await(adapter.fetch(makeRequest("GET", "/bad"))); });
    // A malformed reply counts as a connection error to the caller; the parser's own text survives
    // in the details.
    EXPECT_EQ(codec.kind(), HttpErrorKind::connectionError);
    EXPECT_EQ(codec.details().underlyingText, "WireProtocolException: Content-Length 不是数字");

    // A reply that never comes: the time-out fails the request and the
    // exchange underneath is closed, so the core sees its peer go away.
    const int closesBefore = server.peerCloses;
    auto slow = expectClientError([&] { await(adapter.fetch(makeRequest("GET", "/slow", {}, 200ms))); });
    EXPECT_EQ(slow.kind(), HttpErrorKind::receiveTimeout);
    EXPECT_TRUE(waitUntil([&] { return server.peerCloses > closesBefore; }));

    CancelSignal cancel;
    // A receive time-out of 0 ms does not expire at once; otherwise the result would be
    // receiveTimeout instead of cancel.
    auto cancelled = makeRequest("GET", "/slow", {}, 0ms);
    cancelled.cancel = cancel;
    // Fires from the event loop while await() is waiting, and on the local signal, so it must
    // reach the copy stored in the request.
    QTimer::singleShot(50, [&] { cancel.fire(); });
    EXPECT_EQ(expectClientError([&] { await(adapter.fetch(cancelled)); }).kind(), HttpErrorKind::cancel);

    server.closeAll();
    // With the socket file gone, the adapter's next open fails as not found, and that pipe error
    // text becomes the message of the client error.
    QFile::remove(path());
    auto gone = expectClientError([&] { await(adapter.fetch(makeRequest("GET", "/"))); });
    EXPECT_EQ(gone.kind(), HttpErrorKind::connectionError);
    EXPECT_EQ(gone.message(), "pipe_open_not_found");
}

TEST(SocketHttpTransport, TcpFailuresAndForcedClose)
{
    SocketHttpTransport refused("127.0.0.1", unusedPort());
    auto error = expectClientError([&] { await(refused.fetch(makeRequest("GET", "/version"))); });
    EXPECT_EQ(error.kind(), HttpErrorKind::connectionError);
    EXPECT_TRUE(error.details().underlyingText.contains("refused", Qt::CaseInsensitive));

    ScriptedServer server([](const ReceivedRequest&) { return ScriptedReply::silence(); });
    ASSERT_TRUE(server.listenTcp());
    SocketHttpTransport transport("127.0.0.1", server.port());
    std::optional<HttpClientError> closed;
    // The closure outlives the coroutine that refers to it.
    auto body = [&]() -> QCoro::Task<> {
        try {
            co_await transport.fetch(makeRequest("GET", "/traffic", {}, 0ms));
        } catch (const HttpClientError& e) {
            closed = e;
        }
    };
    auto inFlight = body();
    // The close has to hit a request already under way, so the test first waits until the server
    // has received it.
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() == 1; }));
    transport.close(true);
    ASSERT_TRUE(waitUntil([&] { return closed.has_value(); }));
    EXPECT_EQ(closed->kind(), HttpErrorKind::connectionError);
    // Closing is final: a fetch begun afterwards fails as well, without a new connection being
    // opened.
    EXPECT_EQ(expectClientError([&] { await(transport.fetch(makeRequest("GET", "/"))); }).kind(),
              HttpErrorKind::connectionError);
}

// The traffic read every second keeps one loopback connection: it opens a
// new one only when the core said it closes, when the kept one went while
// idle (the request goes again, unseen by the caller), or when the request
// did not ask to keep it.
TEST(SocketHttpTransport, RepeatedRequestKeepsItsConnection)
{
    ScriptedServer server([](const ReceivedRequest& request) {
        ScriptedReply reply = ScriptedReply::json(200, Json { { "path", request.target.toStdString() } });
        // The search text must match the status line that json() writes, "X" included, or the
        // header is not added.
        if (request.target == "/closing")
            reply.pieces.first().replace("HTTP/1.1 200 X\r\n", "HTTP/1.1 200 X\r\nConnection: close\r\n");
        // The server honours the client's wish to keep the connection, except for /closing, which
        // announces the close and carries it out.
        reply.close = request.headers.value("connection") != "keep-alive" || request.target == "/closing";
        reply.keepOpen = !reply.close;
        return reply;
    });
    ASSERT_TRUE(server.listenTcp());
    SocketHttpTransport transport("127.0.0.1", server.port());
    // The server echoes the target in its JSON, so the returned path shows that each reply belongs
    // to its own request. A reply that is not JSON gives an empty string.
    auto fetch = [&](const char* target, bool keepAlive = true) {
        HttpRequest request = makeRequest("GET", target);
        request.keepAlive = keepAlive;
        return await(transport.fetch(std::move(request))).json().value_or(Json()).value("path", "");
    };

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fetch("/connections"), "/connections");
    EXPECT_EQ(server.connections, 1);

    EXPECT_EQ(fetch("/version", false), "/version");
    EXPECT_EQ(server.requests.last().headers.value("connection"), "close");
    // The request that asks for a close does not use the kept connection but opens a second one.
    EXPECT_EQ(server.connections, 2);

    // The core drops the kept connection; the client has not seen it yet.
    for (auto* peer : server.findChildren<QTcpSocket*>())
        peer->abort();
    EXPECT_EQ(fetch("/connections"), "/connections");
    EXPECT_EQ(server.connections, 3);

    EXPECT_EQ(fetch("/closing"), "/closing");
    EXPECT_EQ(fetch("/connections"), "/connections");
    // /closing still went over the third connection; since the core closed that one, the request
    // after it opened the fourth, which the next fetch then reuses.
    EXPECT_EQ(server.connections, 4);
    EXPECT_EQ(fetch("/connections"), "/connections");
    EXPECT_EQ(server.connections, 4);

    // A closed transport keeps nothing.
    transport.close(false);
    EXPECT_EQ(expectClientError([&] { fetch("/connections"); }).kind(), HttpErrorKind::connectionError);
}
