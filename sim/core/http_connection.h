#pragma once

#include "http_message.h"
#include "websocket_framer.h"

#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>

#include <functional>

namespace kestivo::zuvicore {

class StreamHub;

/// Answers controller requests; the reply may come later.
class RequestHandler {
public:
    virtual ~RequestHandler() = default;
    virtual void handle(const HttpRequest& request, std::function<void(HttpResponse)> reply) = 0;
    /// Whether the request's head carries the right to be served; asked
    /// before its body is read.
    virtual bool authorised(const HttpRequest& head) const = 0;
};

/// One controller connection, over TCP or a local socket: requests one at a
/// time (kept alive unless the client says otherwise), and the streams, as
/// WebSocket text messages after an upgrade or as one JSON object per line.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maxPendingStreamBytes = 4 * 1024 * 1024;
    /// What the connection takes from its socket at a time; nothing more is
    /// read while a request is being answered, so a peer that pipelines
    /// without end waits in its own buffers, not in the core's.
    static constexpr qint64 readBufferBytes = 64 * 1024;
    /// Answers not yet taken by the peer past which no further request is
    /// read: a peer that pipelines without reading the answers waits too.
    static constexpr qint64 maxUnsentReplyBytes = 1024 * 1024;

    /// idleTimeout: a connection that neither streams nor waits for an
    /// answer is closed after this long without traffic.
    HttpConnection(QIODevice* socket, RequestHandler& handler, StreamHub& hub, std::chrono::milliseconds idleTimeout,
                   QObject* parent);

private:
    void onReadyRead();
    void processBuffer();
    void respond(const HttpRequest& request, const HttpResponse& response);
    void startStream(const HttpRequest& request, const HttpResponse& response);
    void sendStreamMessage(const QByteArray& json);
    void onWebSocketData();
    void closeSocket();
    void touch();
    void onBytesWritten();
    bool backlogged() const;

    QPointer<QIODevice> socket_;
    RequestHandler& handler_;
    StreamHub& hub_;
    QByteArray buffer_;
    HttpRequestParser parser_;
    WebSocketFramer framer_;
    QTimer idle_;
    bool busy_ = false;
    bool closing_ = false;
    bool streaming_ = false;
    bool webSocket_ = false;
};

} // namespace kestivo::zuvicore
