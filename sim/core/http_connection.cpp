/*
 * Carries one controller connection from its first bytes to its own deletion. Bytes move from the
 * socket into buffer_, the parser cuts requests out of them, the handler receives those that are
 * authorised, and respond() writes the answer and looks for the next request. busy_ holds back
 * further requests until the current one is answered, and closing_ stops further reading and
 * writing. A reply that names a stream turns the connection over to messages from the hub. The
 * object deletes itself when the socket disconnects.
 */
#include "http_connection.h"

#include "stream_hub.h"

#include <QLocalSocket>
#include <QTcpSocket>

namespace kestivo::zuvicore {

HttpConnection::HttpConnection(QIODevice* socket, RequestHandler& handler, StreamHub& hub,
                               std::chrono::milliseconds idleTimeout, QObject* parent)
    : QObject(parent)
    , socket_(socket)
    , handler_(handler)
    , hub_(hub)
{
    socket->setParent(this);
    connect(socket, &QIODevice::readyRead, this, &HttpConnection::onReadyRead);
    connect(socket, &QIODevice::bytesWritten, this, &HttpConnection::onBytesWritten);
    if (auto* tcp = qobject_cast<QTcpSocket*>(socket)) {
        tcp->setReadBufferSize(readBufferBytes);
        connect(tcp, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    } else if (auto* local = qobject_cast<QLocalSocket*>(socket)) {
        local->setReadBufferSize(readBufferBytes);
        connect(local, &QLocalSocket::disconnected, this, &QObject::deleteLater);
    }
    idle_.setSingleShot(true);
    idle_.setInterval(idleTimeout);
    // A timeout during a slow answer is ignored. The timer is single-shot, so it then stays off
    // until touch() starts it again, which respond() does after writing an ordinary answer.
    connect(&idle_, &QTimer::timeout, this, [this] {
        if (!busy_ && !streaming_)
            closeSocket();
    });
    idle_.start();
}

void HttpConnection::touch()
{
    if (!streaming_)
        idle_.start();
}

bool HttpConnection::backlogged() const
{
    return socket_ && socket_->bytesToWrite() > maxUnsentReplyBytes;
}

void HttpConnection::onBytesWritten()
{
    touch();
    // The peer took enough of the answers: the requests held back read on.
    if (!socket_ || closing_ || busy_ || backlogged())
        return;
    // Bytes already in buffer_ are older than those still in the socket, so they are parsed first.
    if (!streaming_)
        processBuffer();
    // The socket does not announce again the bytes that onReadyRead() declined earlier, so they
    // must be fetched here or they would wait for new data to arrive.
    if (!busy_ && socket_ && socket_->bytesAvailable() > 0)
        onReadyRead();
}

void HttpConnection::closeSocket()
{
    // Both disconnect calls send what is already written before they close, so an error reply
    // written just before this still goes out. The disconnected signal then deletes the object.
    closing_ = true;
    if (auto* tcp = qobject_cast<QTcpSocket*>(socket_.data()))
        tcp->disconnectFromHost();
    else if (auto* local = qobject_cast<QLocalSocket*>(socket_.data()))
        local->disconnectFromServer();
}

void HttpConnection::onReadyRead()
{
    // While a request is answered, or its answers wait for the peer, its
    // successors wait in the socket; the answer or the peer's reading reads
    // on.
    if (!socket_ || closing_ || busy_ || backlogged())
        return;
    touch();
    buffer_ += socket_->readAll();
    if (webSocket_)
        return onWebSocketData();
    if (streaming_) {
        buffer_.clear(); // a line stream takes no further requests
        return;
    }
    processBuffer();
}

void HttpConnection::processBuffer()
{
    // An empty buffer does not mean there is no work: the head of a GET without a body can use up
    // all the bytes, and one more feed() is needed to turn headComplete into complete. hasHead()
    // keeps the loop going for that.
    while (!busy_ && !closing_ && !streaming_ && !backlogged() && (!buffer_.isEmpty() || parser_.hasHead())) {
        const auto state = parser_.feed(buffer_);
        if (state == HttpRequestParser::State::needMore)
            return;
        if (state == HttpRequestParser::State::failed) {
            socket_->write(HttpResponse::message(parser_.errorStatus(), parser_.errorText()).serialize(false));
            closeSocket();
            return;
        }
        // Without the secret the body is never read.
        if (state == HttpRequestParser::State::headComplete) {
            if (!handler_.authorised(parser_.pending())) {
                socket_->write(HttpResponse::message(401, QStringLiteral("Unauthorized")).serialize(false));
                closeSocket();
                return;
            }
            continue;
        }
        // Set before the handler runs, because it may reply before handle() returns. respond()
        // then clears the flag and parses on from inside this call, and the loop tests all its
        // conditions again afterwards.
        busy_ = true;
        const HttpRequest request = parser_.take();
        // A late reply can outlive the connection; the guarded pointer drops it then. The request
        // is copied along because respond() needs its keep-alive and upgrade headers.
        QPointer<HttpConnection> self(this);
        handler_.handle(request, [self, request](HttpResponse response) {
            if (self)
                self->respond(request, response);
        });
    }
}

void HttpConnection::respond(const HttpRequest& request, const HttpResponse& response)
{
    if (!socket_ || closing_)
        return;
    if (response.stream != StreamKind::none)
        return startStream(request, response);
    // A refused upgrade ends the connection: the client expected a stream.
    const bool keepAlive = request.keepAlive() && !request.wantsWebSocket();
    socket_->write(response.serialize(keepAlive));
    busy_ = false;
    touch();
    if (!keepAlive) {
        closeSocket();
        return;
    }
    // Pipelined requests continue here: first those already buffered, then those left in the
    // socket while busy_ was set.
    processBuffer();
    if (!busy_ && socket_ && socket_->bytesAvailable() > 0)
        onReadyRead();
}

void HttpConnection::startStream(const HttpRequest& request, const HttpResponse& response)
{
    // With streaming_ set, touch() cannot restart the timer stopped below, so a stream with
    // nothing to send stays open.
    streaming_ = true;
    idle_.stop();
    if (request.wantsWebSocket()) {
        const QByteArray key = request.header("sec-websocket-key");
        if (key.isEmpty() || request.header("sec-websocket-version") != "13") {
            socket_->write(HttpResponse::message(400, QStringLiteral("bad WebSocket handshake")).serialize(false));
            closeSocket();
            return;
        }
        webSocket_ = true;
        socket_->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Accept: "
                       + WebSocketFramer::acceptKey(key) + "\r\n\r\n");
    } else {
        socket_->write(HttpResponse::streamHead());
    }
    // The connections below name this object as receiver, so Qt drops them on its destruction and
    // the captured pointer is not used after that.
    const auto send = [this](const QByteArray& json) { sendStreamMessage(json); };
    switch (response.stream) {
    case StreamKind::traffic:
        // The first sample goes out at once, as a fresh subscriber expects.
        sendStreamMessage(hub_.latestTraffic());
        connect(&hub_, &StreamHub::traffic, this, send);
        break;
    case StreamKind::memory:
        connect(&hub_, &StreamHub::memory, this, send);
        break;
    case StreamKind::connections:
        connect(&hub_, &StreamHub::connections, this, send);
        break;
    case StreamKind::logs: {
        // Levels are compared as numbers: with a lowest level of 2, a message of level 1 is
        // skipped and one of level 2 is sent.
        const int lowest = response.streamLevel;
        connect(&hub_, &StreamHub::log, this, [this, lowest](LogLevel level, const QByteArray& json) {
            if (static_cast<int>(level) >= lowest)
                sendStreamMessage(json);
        });
        break;
    }
    case StreamKind::none:
        break;
    }
    // Frames sent right behind the upgrade request may have been read together with it. They sit
    // in buffer_ already, so the socket will not signal them again.
    if (webSocket_ && !buffer_.isEmpty())
        onWebSocketData();
}

void HttpConnection::sendStreamMessage(const QByteArray& json)
{
    if (!socket_ || closing_)
        return;
    // A reader that does not keep up loses messages rather than growing the
    // core's memory without bound.
    if (socket_->bytesToWrite() > maxPendingStreamBytes)
        return;
    socket_->write(webSocket_ ? WebSocketFramer::textFrame(json) : json + '\n');
}

void HttpConnection::onWebSocketData()
{
    QList<WebSocketFramer::Frame> frames;
    const bool ok = framer_.feed(buffer_, frames);
    // Frames delivered along with a failure are handled before the failure is, so a close frame
    // among them gets its normal reply and the error close is not sent.
    for (const auto& frame : frames) {
        if (frame.opcode == WebSocketFramer::close) {
            // The reply repeats at most the first two payload bytes, the status code of a close
            // frame, and leaves out the reason text.
            socket_->write(WebSocketFramer::frame(WebSocketFramer::close, frame.payload.left(2)));
            closeSocket();
            return;
        }
        if (frame.opcode == WebSocketFramer::ping)
            socket_->write(WebSocketFramer::frame(WebSocketFramer::pong, frame.payload));
    }
    if (!ok) {
        socket_->write(WebSocketFramer::frame(WebSocketFramer::close, QByteArray("\x03\xEA", 2)));
        closeSocket();
    }
}

} // namespace kestivo::zuvicore
