#pragma once

#include <QHostAddress>
#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QTcpServer>

#include <chrono>

namespace kestivo::zuvicore {

class RequestHandler;
class StreamHub;

/// The controller's listeners: loopback TCP and local sockets, each
/// connection served by an HttpConnection.
class ControllerServer : public QObject {
    Q_OBJECT
public:
    /// At most this many connections are served at once; a connection
    /// beyond it is closed at once.
    static constexpr int maxConnections = 256;
    static constexpr std::chrono::milliseconds defaultIdleTimeout { 60000 };

    ControllerServer(RequestHandler& handler, StreamHub& hub, std::chrono::milliseconds idleTimeout,
                     QObject* parent = nullptr);
    ~ControllerServer() override;

    /// False with the listen failure in error, worded as the core's network
    /// layer words it.
    bool listenTcp(const QHostAddress& address, quint16 port, QString& error);
    /// Listens on a Unix socket that only the user can open (0600). A stale
    /// socket file is replaced; any other file at the path is left alone.
    bool listenLocal(const QString& path, QString& error);
    void close();

private:
    /// Serves the socket unless the cap is reached.
    void accept(QIODevice* socket);

    RequestHandler& handler_;
    StreamHub& hub_;
    QList<QTcpServer*> tcp_;
    QList<QLocalServer*> local_;
    std::chrono::milliseconds idleTimeout_;
    int connections_ = 0;
};

} // namespace kestivo::zuvicore
