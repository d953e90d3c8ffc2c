/*
 * Accepts controller clients on TCP addresses and local socket paths and wraps each socket in an
 * HttpConnection, which gets the shared request handler and stream hub. Both kinds of listener
 * feed accept(), so one limit covers them together. Listeners can be added one by one; a failed
 * one reports its reason through the error text and leaves the others running.
 */
#include "controller_server.h"

#include "http_connection.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTcpSocket>

#include <sys/stat.h>

namespace kestivo::zuvicore {

ControllerServer::ControllerServer(RequestHandler& handler, StreamHub& hub, std::chrono::milliseconds idleTimeout,
                                   QObject* parent)
    : QObject(parent)
    , handler_(handler)
    , hub_(hub)
    , idleTimeout_(idleTimeout)
{ }

void ControllerServer::accept(QIODevice* socket)
{
    // A socket over the limit is aborted without an HTTP reply. It is deleted later from the event
    // loop, as this code runs inside the listener's signal.
    if (connections_ >= maxConnections) {
        if (auto* tcp = qobject_cast<QTcpSocket*>(socket))
            tcp->abort();
        else if (auto* local = qobject_cast<QLocalSocket*>(socket))
            local->abort();
        socket->deleteLater();
        return;
    }
    ++connections_;
    auto* connection = new HttpConnection(socket, handler_, hub_, idleTimeout_, this);
    // The place is freed when the connection object is destroyed, so an object that lingers after
    // its socket closed still counts.
    connect(connection, &QObject::destroyed, this, [this] { --connections_; });
}

ControllerServer::~ControllerServer()
{
    close();
}

bool ControllerServer::listenTcp(const QHostAddress& address, quint16 port, QString& error)
{
    auto* server = new QTcpServer(this);
    if (!server->listen(address, port)) {
        const QString reason = server->serverError() == QAbstractSocket::AddressInUseError
            ? QStringLiteral("address already in use")
            : server->errorString().toLower();
        error = QStringLiteral("listen tcp %1:%2: bind: %3").arg(address.toString()).arg(port).arg(reason);
        delete server;
        return false;
    }
    connect(server, &QTcpServer::newConnection, this, [this, server] {
        while (QTcpSocket* socket = server->nextPendingConnection())
            accept(socket);
    });
    tcp_.append(server);
    return true;
}

bool ControllerServer::listenLocal(const QString& path, QString& error)
{
    struct stat info { };
    // lstat() does not follow symbolic links, so a link at this path counts as a foreign file: it
    // is refused and not removed.
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            error = QStringLiteral("listen unix %1: bind: file exists").arg(path);
            return false;
        }
        // A socket file can outlive its process, and listening fails while it exists. If something
        // accepts within 200 ms the path is in use; otherwise the file is taken as a leftover and
        // removed.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(200)) {
            error = QStringLiteral("listen unix %1: bind: address already in use").arg(path);
            return false;
        }
        QFile::remove(path);
    }
    auto* server = new QLocalServer(this);
    // The option has to be set before listen(), which creates the socket with it.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        error = QStringLiteral("listen unix %1: bind: %2").arg(path, server->errorString().toLower());
        delete server;
        return false;
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        while (QLocalSocket* socket = server->nextPendingConnection())
            accept(socket);
    });
    local_.append(server);
    return true;
}

void ControllerServer::close()
{
    for (QTcpServer* server : std::as_const(tcp_))
        server->close();
    for (QLocalServer* server : std::as_const(local_)) {
        // Read the path first, because close() clears it.
        const QString path = server->fullServerName();
        server->close();
        QFile::remove(path);
    }
    qDeleteAll(tcp_);
    qDeleteAll(local_);
    // With the lists emptied, the destructor's call finds nothing left to do after an earlier
    // close().
    tcp_.clear();
    local_.clear();
}

} // namespace kestivo::zuvicore
