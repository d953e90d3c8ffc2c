// Peers that try to make the stand-in core hold what they send or what they
// do not read: it stays within bounded buffers and carries on.

#include "core_process_fixture.h"
#include "support/async_test.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kestivo::test {
namespace {

constexpr qint64 kMiB = 1024 * 1024;

std::unique_ptr<QTcpSocket> connectTo(quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    socket->waitForConnected(3000);
    return socket;
}

QByteArray authorised(const QByteArray& method, const QByteArray& target, const QByteArray& extra = {})
{
    return method + ' ' + target + " HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + CoreProcess::secret
        + "\r\n" + extra + "\r\n";
}

TEST(ZuviCoreHostilePeers, AnUnauthorisedBodyIsNeverRead)
{
    CoreProcess core;
    ASSERT_TRUE(core.start(core.baseDocument()));
    // A 10 MB body is announced and never sent: the refusal comes at once.
    auto socket = connectTo(core.controllerPort());
    socket->write("PUT /configs HTTP/1.1\r\nHost: localhost\r\nContent-Length: 10000000\r\n\r\n");
    QByteArray reply;
    ASSERT_TRUE(waitUntil([&] {
        reply += socket->readAll();
        return reply.contains("\r\n\r\n");
    }));
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 401")) << reply.toStdString();
    EXPECT_TRUE(waitUntil([&] { return socket->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(core.get("/version").status, 200);
}

TEST(ZuviCoreHostilePeers, RequestsPipelinedBehindAPendingOneWaitInThePeersBuffers)
{
    CoreProcess core;
    core.writeBehaviours({ { "versionDelayMs", 3000 } });
    ASSERT_TRUE(core.start(core.baseDocument()));
    auto socket = connectTo(core.controllerPort());
    // Small kernel buffers on this side, so that what leaves it is what the
    // core took.
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 64 * 1024);
    const QByteArray request = authorised("GET", "/version");
    QByteArray flood;
    while (flood.size() < 48 * kMiB)
        flood += request;
    socket->write(flood);
    spin(std::chrono::milliseconds(1500));
    // Kernel buffers hold a few megabytes; the core itself takes no more
    // than one read buffer while the first answer is pending.
    EXPECT_GT(socket->bytesToWrite(), flood.size() - 24 * kMiB);
    socket->abort();
    EXPECT_EQ(core.process().state(), QProcess::Running);
}

qint64 residentBytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

TEST(ZuviCoreHostilePeers, AnswersNobodyReadsStopTheReading)
{
    CoreProcess core;
    ASSERT_TRUE(core.start(core.baseDocument()));
    const qint64 pid = core.process().processId();
    const qint64 before = residentBytes(pid);
    // Requests answered at once, pipelined by a peer that reads none of the
    // answers: they wait in the peer's buffers, not as answers in the core's.
    auto socket = connectTo(core.controllerPort());
    socket->setReadBufferSize(1024);
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 64 * 1024);
    const QByteArray request = authorised("GET", "/configs");
    QByteArray flood;
    while (flood.size() < 64 * kMiB)
        flood += request;
    socket->write(flood);
    // Until the core stops taking requests, or has grown past any bound.
    qint64 left = socket->bytesToWrite();
    int stalled = 0;
    waitUntil(
        [&] {
            spin(std::chrono::milliseconds(500));
            const qint64 now = socket->bytesToWrite();
            stalled = now == left ? stalled + 1 : 0;
            left = now;
            return stalled >= 4 || residentBytes(pid) - before > 256 * kMiB;
        },
        std::chrono::seconds(120));
    // What the core took is the measure: kernel buffers hold a few
    // megabytes of it. (Its resident size only ends the wait: a sanitizer
    // build keeps freed memory resident.)
    EXPECT_GT(socket->bytesToWrite(), flood.size() - 24 * kMiB);
    socket->abort();
    EXPECT_EQ(core.get("/version").status, 200);
}

TEST(ZuviCoreHostilePeers, ASlowReaderSlowsItsSourceInsteadOfGrowingTheCore)
{
    CoreProcess core;
    ASSERT_TRUE(core.start(core.baseDocument()));
    QTcpServer source;
    ASSERT_TRUE(source.listen(QHostAddress::LocalHost, 0));
    const qint64 total = 80 * kMiB;
    QTcpSocket* sending = nullptr;
    QObject::connect(&source, &QTcpServer::newConnection, [&] {
        sending = source.nextPendingConnection();
        sending->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 64 * 1024);
        sending->write(QByteArray(total, 'd'));
    });

    // A client that asks for the download through the mixed port and then
    // reads nothing.
    auto client = connectTo(core.mixedPort());
    client->setReadBufferSize(1024);
    client->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
    const QByteArray target = "127.0.0.1:" + QByteArray::number(source.serverPort());
    client->write("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return sending != nullptr; }));
    spin(std::chrono::milliseconds(2000));
    EXPECT_GT(sending->bytesToWrite(), total - 48 * kMiB);

    // Reading again lets the rest flow.
    client->setReadBufferSize(0);
    qint64 received = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
            received += client->readAll().size();
            return sending->bytesToWrite() == 0;
        },
        std::chrono::seconds(30)));
    client->abort();
}

TEST(ZuviCoreHostilePeers, IdleConnectionsEndButStreamsStay)
{
    CoreProcess core;
    core.writeBehaviours({ { "controllerIdleMs", 1000 } });
    ASSERT_TRUE(core.start(core.baseDocument()));

    // A stream is never idle; a connection that sends half a request is.
    auto stream = connectTo(core.controllerPort());
    stream->write(authorised("GET", "/traffic"));
    auto half = connectTo(core.controllerPort());
    half->write("GET /vers");
    EXPECT_TRUE(waitUntil([&] { return half->state() == QAbstractSocket::UnconnectedState; }));
    spin(std::chrono::milliseconds(1500));
    EXPECT_EQ(stream->state(), QAbstractSocket::ConnectedState);
    stream->readAll();
    EXPECT_TRUE(waitUntil([&] { return stream->bytesAvailable() > 0; }));
}

TEST(ZuviCoreHostilePeers, ConnectionsPastTheCapAreClosed)
{
    CoreProcess core;
    ASSERT_TRUE(core.start(core.baseDocument()));
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < 300; ++i)
        sockets.push_back(connectTo(core.controllerPort()));
    const auto closedByTheCore = [&] {
        int closed = 0;
        for (const auto& socket : sockets)
            closed += socket->state() == QAbstractSocket::UnconnectedState ? 1 : 0;
        return closed;
    };
    EXPECT_TRUE(waitUntil([&] { return closedByTheCore() >= 300 - 256 - 1; }));
    spin(std::chrono::milliseconds(300));
    EXPECT_LE(closedByTheCore(), 300 - 256 + 1);
    sockets.clear();
    EXPECT_TRUE(waitUntil([&] { return core.get("/version").status == 200; }));
}

/// Opens a tunnel through the mixed port to a local server; true once the
/// core says it is established.
bool tunnelThrough(QTcpSocket& client, quint16 mixedPort, quint16 destination)
{
    client.connectToHost(QHostAddress::LocalHost, mixedPort);
    if (!client.waitForConnected(3000))
        return false;
    const QByteArray target = "127.0.0.1:" + QByteArray::number(destination);
    client.write("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
    QByteArray reply;
    waitUntil([&] {
        reply += client.readAll();
        return reply.startsWith("HTTP/1.1 200") || client.state() == QAbstractSocket::UnconnectedState;
    });
    return reply.startsWith("HTTP/1.1 200");
}

TEST(ZuviCoreHostilePeers, MixedClientsThatNeverFinishTheirRequestAreDropped)
{
    CoreProcess core;
    core.writeBehaviours({ { "mixedHeadTimeoutMs", 1000 } });
    ASSERT_TRUE(core.start(core.baseDocument()));
    QTcpServer destination;
    ASSERT_TRUE(destination.listen(QHostAddress::LocalHost, 0));

    // Silent, half an HTTP head, a SOCKS greeting without its request.
    const QList<QByteArray> beginnings { QByteArray(), "CONNECT 127.0.0.1:80 HTTP/1.1\r\nHost: x",
                                         QByteArray("\x05\x01\x00", 3) };
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    for (const QByteArray& beginning : beginnings) {
        slow.push_back(connectTo(core.mixedPort()));
        slow.back()->write(beginning);
    }
    // A tunnel whose request was whole stays up however quiet it is.
    QTcpSocket tunnel;
    ASSERT_TRUE(tunnelThrough(tunnel, core.mixedPort(), destination.serverPort()));
    for (std::size_t i = 0; i < slow.size(); ++i) {
        EXPECT_TRUE(waitUntil([&] { return slow[i]->state() == QAbstractSocket::UnconnectedState; }))
            << beginnings[int(i)].toHex().toStdString();
    }
    spin(std::chrono::milliseconds(1000));
    EXPECT_EQ(tunnel.state(), QAbstractSocket::ConnectedState);
}

TEST(ZuviCoreHostilePeers, MixedConnectionsPastTheCapAreClosed)
{
    CoreProcess core;
    ASSERT_TRUE(core.start(core.baseDocument()));
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < 300; ++i)
        sockets.push_back(connectTo(core.mixedPort()));
    const auto closedByTheCore = [&] {
        int closed = 0;
        for (const auto& socket : sockets)
            closed += socket->state() == QAbstractSocket::UnconnectedState ? 1 : 0;
        return closed;
    };
    EXPECT_TRUE(waitUntil([&] { return closedByTheCore() >= 300 - 256 - 1; }));
    spin(std::chrono::milliseconds(300));
    EXPECT_LE(closedByTheCore(), 300 - 256 + 1);
    // Room again once they go.
    sockets.clear();
    QTcpServer destination;
    ASSERT_TRUE(destination.listen(QHostAddress::LocalHost, 0));
    EXPECT_TRUE(waitUntil(
        [&] {
            QTcpSocket tunnel;
            return tunnelThrough(tunnel, core.mixedPort(), destination.serverPort());
        },
        std::chrono::seconds(10)));
}

} // namespace
} // namespace kestivo::test
