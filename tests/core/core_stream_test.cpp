#include "core/mihomo/mihomo_streams.h"
#include "core/mihomo/pipe/core_pipe.h"
#include "scripted_server_fixture.h"
#include "support/async_test.h"
#include "wire_fixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

TEST(MihomoStreams, Parsers)
{
    EXPECT_EQ(MihomoStreams::parseTraffic({ { "up", 10.9 }, { "down", 3 } }), (TrafficSample { 10, 3 }));
    EXPECT_EQ(MihomoStreams::parseMemory({ { "inuse", 5 } }), (MemorySample { 5, 0 }));
    EXPECT_EQ(MihomoStreams::parseLog(Json::object()), (LogSample { "info", "" }));
    EXPECT_EQ(MihomoStreams::parseLog({ { "type", "error" }, { "payload", "x" } }), (LogSample { "error", "x" }));
}

// Over the socket: only JSON objects count; each other reply or lost
// connection is one failure, a good message resets the count, and the
// eleventh failure in a row ends the stream.
TEST(MihomoStreams, PipeStreamFiltersAndGivesUp)
{
    QTemporaryDir dir;
    int replies = 0;
    ScriptedServer server([&](const ReceivedRequest& r) {
        ++replies;
        if (replies == 1) {
            const QByteArray body
                = chunked({ "not json\n[1]\n\n\"text\"\n{\"up\":1,\"down\":2}\r\n{\"up\":3,\"down\":4}\r{\"up\":5,",
                            "\"down\":6}\n\n" });
            return ScriptedReply {
                { "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", body.left(70), body.mid(70) }, 5, true
            };
        }
        EXPECT_FALSE(r.headers.contains("authorization"));
        return ScriptedReply::status(503);
    });
    ASSERT_TRUE(server.listenLocal(dir.filePath("s")));
    MihomoStreams streams(corePipeOpener(dir.filePath("s")), 1, QString(), 1ms);
    auto traffic = streams.traffic();
    QList<TrafficSample> samples;
    bool done = false;
    traffic->listen([&](const TrafficSample& s) { samples.append(s); }, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(samples, (QList<TrafficSample> { { 1, 2 }, { 3, 4 }, { 5, 6 } }));
    // The end of the good reply is the first failure; ten refusals follow.
    EXPECT_EQ(replies, 11);
    EXPECT_EQ(server.requests.first().target, "/traffic");
}

TEST(MihomoStreams, WebSocketStreamDropsNonObjectsAndStopsOnCancel)
{
    QWebSocketServer server("core", QWebSocketServer::NonSecureMode);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QList<QByteArray> authorizations;
    QList<QWebSocket*> clients;
    QObject::connect(&server, &QWebSocketServer::newConnection, [&] {
        auto* socket = server.nextPendingConnection();
        clients.append(socket);
        authorizations.append(socket->request().rawHeader("Authorization"));
        socket->sendBinaryMessage(R"({"inuse":9})");
        socket->sendTextMessage("");
        socket->sendTextMessage("[1,2]");
        socket->sendTextMessage("oops");
        socket->sendTextMessage(R"({"inuse":7,"oslimit":8})");
        if (clients.size() == 1)
            socket->close();
    });
    MihomoStreams streams(std::nullopt, server.serverPort(), "sec", 50ms);
    auto memory = streams.memory();
    QList<MemorySample> samples;
    memory->listen([&](const MemorySample& s) { samples.append(s); });
    ASSERT_TRUE(waitUntil([&] { return samples.size() == 2; }));
    EXPECT_EQ(samples.first(), (MemorySample { 7, 8 }));
    EXPECT_EQ(authorizations.first(), "Bearer sec");
    EXPECT_EQ(memory->base().failureCount(), 0);

    // Cancelled while the server is gone and a retry is pending: no more
    // attempts.
    server.close();
    for (auto* client : clients)
        client->close();
    ASSERT_TRUE(waitUntil([&] { return memory->base().failureCount() >= 1; }));
    memory->cancel();
    const int failures = memory->base().failureCount();
    spin(400ms);
    EXPECT_EQ(memory->base().failureCount(), failures);
    qDeleteAll(clients);
}

namespace {

long peakResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

} // namespace

// A core that streams without line breaks must not grow the client: the
// over-long message is dropped and the next line reads.
TEST(MihomoStreams, AnEndlessLineOverThePipeIsDroppedInBoundedMemory)
{
    QTemporaryDir dir;
    int replies = 0;
    const QByteArray mebibyte(1024 * 1024, 'x');
    ScriptedServer server([&](const ReceivedRequest&) {
        if (++replies > 1)
            return ScriptedReply::silence();
        ScriptedReply reply { { "HTTP/1.1 200 OK\r\n\r\n" }, 1, true };
        for (int i = 0; i < 192; ++i)
            reply.pieces.append(mebibyte);
        reply.pieces.append("\n{\"up\":7,\"down\":8}\n");
        return reply;
    });
    ASSERT_TRUE(server.listenLocal(dir.filePath("s")));
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        ASSERT_TRUE(clear.open(QIODevice::WriteOnly));
        clear.write("5");
    }
    const long before = peakResidentKb();
    MihomoStreams streams(corePipeOpener(dir.filePath("s")), 1, QString(), 1ms);
    auto traffic = streams.traffic();
    QList<TrafficSample> samples;
    traffic->listen([&](const TrafficSample& s) { samples.append(s); }, [] {});
    ASSERT_TRUE(waitUntil([&] { return !samples.isEmpty(); }, 120s));
    EXPECT_EQ(samples.first(), (TrafficSample { 7, 8 }));
    // Held whole, the line and its decoded copies take three quarters of a
    // gigabyte; a sanitizer build keeps up to a quarter of one of freed memory.
    EXPECT_LT(peakResidentKb() - before, 512 * 1024);
}
