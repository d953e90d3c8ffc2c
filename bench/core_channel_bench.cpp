// The control channel's cost: a small REST round trip to a local server over
// the core's Unix socket, over a new loopback TCP connection and over a kept
// one, and the codec's parse rate on a large chunked body.

#include "core/mihomo/duplex_http_adapter.h"
#include "core/mihomo/http_wire.h"
#include "core/mihomo/pipe/core_pipe.h"
#include "core/mihomo/socket_http_transport.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <memory>

using namespace kestivo;

namespace {

const QByteArray kReply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 24\r\n\r\n"
                          "{\"version\":\"v1.19.0-zc\"}";

// Answers every request with a small JSON reply, on its own thread, as the
// core would: it closes after the reply unless the request keeps the
// connection.
class ReplyServer : public QObject {
public:
    void answer(QIODevice* socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QIODevice::readyRead, socket, [socket, buffer] {
            buffer->append(socket->readAll());
            for (qsizetype end = buffer->indexOf("\r\n\r\n"); end >= 0; end = buffer->indexOf("\r\n\r\n")) {
                const bool keep = buffer->left(end).contains("Connection: keep-alive");
                buffer->remove(0, end + 4);
                socket->write(kReply);
                if (keep)
                    continue;
                if (auto* tcp = qobject_cast<QTcpSocket*>(socket))
                    tcp->disconnectFromHost();
                else
                    qobject_cast<QLocalSocket*>(socket)->disconnectFromServer();
                return;
            }
        });
        auto deleter = [socket] { socket->deleteLater(); };
        if (auto* tcp = qobject_cast<QTcpSocket*>(socket))
            connect(tcp, &QTcpSocket::disconnected, socket, deleter);
        else
            connect(qobject_cast<QLocalSocket*>(socket), &QLocalSocket::disconnected, socket, deleter);
    }

    // Children, so that they move to the server's thread with it.
    QTcpServer& tcp = *new QTcpServer(this);
    QLocalServer& local = *new QLocalServer(this);
};

struct ServerThread {
    ServerThread()
    {
        thread.start();
        server = new ReplyServer();
        server->moveToThread(&thread);
        const QString path = dir.filePath("core.sock");
        QMetaObject::invokeMethod(
            server,
            [this, path] {
                server->tcp.listen(QHostAddress::LocalHost, 0);
                server->local.listen(path);
                QObject::connect(&server->tcp, &QTcpServer::newConnection, server, [this] {
                    while (auto* s = server->tcp.nextPendingConnection())
                        server->answer(s);
                });
                QObject::connect(&server->local, &QLocalServer::newConnection, server, [this] {
                    while (auto* s = server->local.nextPendingConnection())
                        server->answer(s);
                });
                port = server->tcp.serverPort();
                socketPath = path;
            },
            Qt::BlockingQueuedConnection);
    }
    ~ServerThread()
    {
        QMetaObject::invokeMethod(
            server, [this] { delete server; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }

    QTemporaryDir dir;
    QThread thread;
    ReplyServer* server = nullptr;
    quint16 port = 0;
    QString socketPath;
};

ServerThread& servers()
{
    static ServerThread instance;
    return instance;
}

void roundTrips(benchmark::State& state, HttpTransport& transport, bool keepAlive = false)
{
    HttpRequest request;
    request.target = "/version";
    request.keepAlive = keepAlive;
    request.headers = { { "Authorization", "Bearer 0123456789abcdefghijklmn" } };
    for (auto _ : state) {
        const HttpResponse response = QCoro::waitFor(transport.fetch(request));
        if (response.body.size() != 24)
            state.SkipWithError("bad reply");
    }
}

void BM_RestRoundTripUnixSocket(benchmark::State& state)
{
    DuplexHttpAdapter transport(corePipeOpener(servers().socketPath));
    roundTrips(state, transport);
}
BENCHMARK(BM_RestRoundTripUnixSocket)->UseRealTime();

void BM_RestRoundTripLoopbackTcp(benchmark::State& state)
{
    SocketHttpTransport transport("127.0.0.1", servers().port);
    roundTrips(state, transport);
}
BENCHMARK(BM_RestRoundTripLoopbackTcp)->UseRealTime();

// The traffic read of every second: the connection of the last one carries it.
void BM_RestRoundTripKeptLoopbackTcp(benchmark::State& state)
{
    SocketHttpTransport transport("127.0.0.1", servers().port);
    roundTrips(state, transport, true);
}
BENCHMARK(BM_RestRoundTripKeptLoopbackTcp)->UseRealTime();

// A 64 MiB body in chunks of the given size, read in 64 KiB blocks.
void BM_ChunkedParse(benchmark::State& state)
{
    const qsizetype chunk = state.range(0);
    const QByteArray payload(chunk, 'x');
    const QByteArray sizeLine = QByteArray::number(chunk, 16) + "\r\n";
    QByteArray wire = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const qsizetype total = 64 << 20;
    wire.reserve(total + total / chunk * 16 + 64);
    for (qsizetype sent = 0; sent < total; sent += chunk)
        wire += sizeLine + payload + "\r\n";
    wire += "0\r\n\r\n";
    QByteArray body;
    body.reserve(total);

    for (auto _ : state) {
        // The body is copied out, as the REST client collects it.
        body.resize(0);
        bool finished = false;
        WireResponseReader reader(
            { {}, [&](QByteArrayView block) { body.append(block); }, [&] { finished = true; }, {} });
        for (qsizetype at = 0; at < wire.size(); at += 65536)
            reader.feed(QByteArrayView(wire).sliced(at, std::min<qsizetype>(65536, wire.size() - at)));
        if (!finished || body.size() != total)
            state.SkipWithError("body not read whole");
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(state.iterations() * wire.size());
}
BENCHMARK(BM_ChunkedParse)->Arg(4096)->Arg(16384)->Arg(65536)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
