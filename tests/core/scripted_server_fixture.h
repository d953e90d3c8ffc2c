#pragma once

// A small HTTP/1.1 server for the control-channel tests, listening on
// loopback TCP and/or a Unix-domain socket. Each request gets the reply the
// handler scripts: bytes in pieces with pauses, then a close (or silence).

#include "common/json.h"
#include "support/loopback_port.h"

#include <QLocalServer>
#include <QMap>
#include <QObject>
#include <QTcpServer>

#include <functional>

namespace kestivo::test {

struct ReceivedRequest {
    QByteArray method;
    QByteArray target;
    QMap<QByteArray, QByteArray> headers; // lower-cased names
    QByteArray body;
    bool overLocalSocket = false;
};

struct ScriptedReply {
    QList<QByteArray> pieces;
    int pauseMs = 0;
    bool close = true;
    /// After the pieces the connection takes the next request.
    bool keepOpen = false;

    static ScriptedReply json(int status, const Json& body);
    static ScriptedReply status(int status);
    /// Never answers; keeps the connection open.
    static ScriptedReply silence();
};

class ScriptedServer : public QObject {
public:
    using Handler = std::function<ScriptedReply(const ReceivedRequest&)>;

    explicit ScriptedServer(Handler handler);
    ~ScriptedServer() override;

    bool listenTcp(quint16 port = 0);
    quint16 port() const { return m_tcp.serverPort(); }
    bool listenLocal(const QString& path);
    void closeAll();

    QList<ReceivedRequest> requests;
    /// Connections whose peer went away.
    int peerCloses = 0;
    /// Connections accepted.
    int connections = 0;
    Handler handler;

private:
    void serve(QIODevice* socket, bool local);

    QTcpServer m_tcp;
    QLocalServer m_local;
};

} // namespace kestivo::test
