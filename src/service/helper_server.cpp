#include "service/helper_server.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

#include <unistd.h>

namespace kestivo::helper {

namespace {

void serveConnection(qintptr descriptor, HelperApi& api)
{
    QTcpSocket socket;
    if (!socket.setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        return;
    }
    auto send = [&](const HttpResponse& response, bool keepAlive) {
        socket.write(response.serialize(keepAlive));
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(HelperServer::kIdleMs)) { }
    };
    HttpRequestReader reader;
    for (;;) {
        HttpRequest request;
        auto status = reader.next(request);
        while (status == HttpRequestReader::Status::NeedMore) {
            if (!socket.waitForReadyRead(HelperServer::kIdleMs))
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
