#pragma once

// The part of a socket-backed ByteStream that both the core's local socket
// and loopback TCP share: writing the request once connected, reading the
// reply in blocks of at most 64 KiB, and ending when the peer closes.

#include "core/mihomo/byte_stream.h"

#include <QIODevice>
#include <QPointer>

namespace kestivo {

class SocketByteStream : public ByteStream {
public:
    ~SocketByteStream() override;
    void start(Callbacks callbacks) override;
    void cancel() override;

protected:
    explicit SocketByteStream(QByteArray request);

    /// Opens the connection of the concrete socket.
    virtual void open() = 0;
    /// Attaches the socket once; the stream owns it from then on.
    void attach(QIODevice* device);
    /// The connection is up: send the request.
    void connected();
    /// The peer closed (or reading failed): whatever is buffered, then the end.
    void closed();
    void fail(std::exception_ptr error);
    /// True until every byte of the request has been handed to the socket.
    bool requestPending() const { return m_written < m_request.size(); }
    bool isDone() const { return m_done; }
    /// Whether any byte of the reply has arrived.
    bool replyStarted() const { return m_replyStarted; }
    /// Takes the socket back from the stream without closing it; the stream
    /// is done and silent from then on.
    QIODevice* detach();
    /// Gives up the socket (aborted) so that the request can go again on
    /// another one; only before any byte of the reply.
    void startOver();

private:
    void readAvailable();
    void release();

    QByteArray m_request;
    qint64 m_written = 0;
    bool m_open = false;
    bool m_done = false;
    bool m_replyStarted = false;
    Callbacks m_cb;
    QPointer<QIODevice> m_device;
};

} // namespace kestivo
