#include "service/helper_server.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

#include <unistd.h>

#include <algorithm>

namespace kestivo::helper {

namespace {

void serveConnection(qintptr descriptor, HelperApi& api)
{
    QTcpSocket socket;
    if (!socket.setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        return;
    }
    // Input waits in the kernel, not in our memory, while a reply is written
    // to a peer that does not read: at most one request's worth is buffered.
    socket.setReadBufferSize(HttpRequestReader::kMaxHeaderBytes + HttpRequestReader::kMaxBodyBytes + 4);
    const auto left = [](const QDeadlineTimer& deadline) { return int(std::max<qint64>(1, deadline.remainingTime())); };
    auto send = [&](const HttpResponse& response, bool keepAlive) {
        socket.write(response.serialize(keepAlive));
        const QDeadlineTimer deadline(HelperServer::kIdleMs);
        while (socket.bytesToWrite() > 0 && !deadline.hasExpired() && socket.waitForBytesWritten(left(deadline))) { }
    };
    HttpRequestReader reader;
    for (;;) {
        HttpRequest request;
        auto status = reader.next(request);
        // The whole request must arrive in time; trickling bytes does not
        // buy a connection more.
        const QDeadlineTimer deadline(HelperServer::kIdleMs);
        while (status == HttpRequestReader::Status::NeedMore) {
            if (deadline.hasExpired() || !socket.waitForReadyRead(left(deadline)))
                return;
            reader.append(socket.readAll());
            status = reader.next(request);
        }
        if (status == HttpRequestReader::Status::Invalid) {
            HttpResponse refusal;
            refusal.status = 400;
            send(refusal, false);
            socket.disconnectFromHost();
            return;
        }
        const bool keepAlive = request.keepAlive();
        send(api.handle(request), keepAlive);
        if (!keepAlive) {
            socket.disconnectFromHost();
            if (socket.state() != QAbstractSocket::UnconnectedState)
                socket.waitForDisconnected(1000);
            return;
        }
    }
}

} // namespace

HelperServer::HelperServer(std::shared_ptr<CoreController> controller, QObject* parent)
    : QTcpServer(parent)
    , m_api(std::make_shared<HelperApi>(std::move(controller)))
{
    m_pool.setMaxThreadCount(32);
}

HelperServer::~HelperServer()
{
    close();
    m_pool.waitForDone();
}

bool HelperServer::listenOn(quint16 port, QString* error)
{
    if (listen(QHostAddress(QHostAddress::LocalHost), port))
        return true;
    if (error)
        *error = errorString();
    return false;
}

void HelperServer::incomingConnection(qintptr descriptor)
{
    if (m_connections->load() >= kMaxConnections) {
        ::close(int(descriptor));
        return;
    }
    ++*m_connections;
    m_pool.start([descriptor, api = m_api, connections = m_connections] {
        serveConnection(descriptor, *api);
        --*connections;
    });
}

} // namespace kestivo::helper
