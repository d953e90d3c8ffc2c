/*
 * Sends a request over a direct TCP connection and can keep one idle connection for the next
 * request. open() takes the kept socket if it is still usable, or connects anew under a time
 * limit; finish() hands the socket back when the reply left it reusable. If a reused connection
 * ends before any reply byte, goAgain() sends the request once more on a new one. Streams hold the
 * keeper's State weakly, so a keeper may go away during an exchange.
 */
#include "core/mihomo/tcp_byte_stream.h"

#include "core/mihomo/http_client_error.h"
#include "core/mihomo/socket_byte_stream.h"

#include <QNetworkProxy>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace kestivo {

/// At most one idle connection. While idle, a close by the peer or any byte
/// from it (nothing was asked) ends the connection.
struct TcpConnectionKeeper::State {
    // Receiver of the handlers set while a socket is idle, so take() can remove just those with
    // one disconnect.
    QObject context;
    QPointer<QTcpSocket> idle;
    bool closed = false;

    QTcpSocket* take()
    {
        QTcpSocket* socket = idle;
        idle = nullptr;
        if (!socket)
            return nullptr;
        // Without this, the first reply bytes for the next stream would trigger drop and abort the
        // connection.
        QObject::disconnect(socket, nullptr, &context, nullptr);
        // Unread bytes would be taken for the start of the next reply, so such a socket is given
        // up.
        if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesAvailable() > 0) {
            discard(socket);
            return nullptr;
        }
        return socket;
    }

    void put(QTcpSocket* socket)
    {
        // If two streams hand back connections, the first stays idle and the second is discarded.
        if (closed || idle || socket->state() != QAbstractSocket::ConnectedState) {
            discard(socket);
            return;
        }
        idle = socket;
        auto drop = [this, socket] {
            if (idle == socket)
                idle = nullptr;
            discard(socket);
        };
        QObject::connect(socket, &QTcpSocket::disconnected, &context, drop);
        QObject::connect(socket, &QTcpSocket::errorOccurred, &context, drop);
        QObject::connect(socket, &QTcpSocket::readyRead, &context, drop);
    }

    static void discard(QTcpSocket* socket)
    {
        // Handlers go first, because abort() can emit disconnected and call drop again for the
        // same socket.
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
        socket->abort();
        socket->deleteLater();
    }

    void close()
    {
        // Stays set, so a stream that finishes later has its connection discarded by put().
        closed = true;
        if (QTcpSocket* socket = std::exchange(idle, nullptr))
            discard(socket);
    }
};

TcpConnectionKeeper::TcpConnectionKeeper()
    : m_state(std::make_shared<State>())
{ }

TcpConnectionKeeper::~TcpConnectionKeeper()
{
    m_state->close();
}

void TcpConnectionKeeper::close()
{
    m_state->close();
}

namespace {

class TcpByteStream final : public SocketByteStream {
public:
    TcpByteStream(QString host, quint16 port, QByteArray request, std::chrono::milliseconds connectTimeout,
                  std::weak_ptr<TcpConnectionKeeper::State> keeper)
        : SocketByteStream(std::move(request))
        , m_host(std::move(host))
        , m_port(port)
        , m_connectTimeout(connectTimeout)
        , m_keeper(std::move(keeper))
    { }

    void finish(bool reusable) override
    {
        const auto keeper = m_keeper.lock();
        if (!reusable || !keeper || !m_connected) {
            cancel();
            return;
        }
        // The timer is a child of the socket and its handler captures this stream, so it must not
        // travel to the keeper. On a reused socket the pointer is null and the delete does
        // nothing.
        delete m_timer;
        // detach() removes this stream's handlers before put() installs the idle ones.
        if (auto* socket = qobject_cast<QTcpSocket*>(detach()))
            keeper->put(socket);
    }

protected:
    void open() override
    {
        m_connected = false;
        const auto keeper = m_keeper.lock();
        // After a restart the keeper is passed over, so the second attempt gets a new connection.
        if (QTcpSocket* kept = keeper && !m_startedOver ? keeper->take() : nullptr) {
            m_reused = true;
            watch(kept);
            m_connected = true;
            // Comes last: onOpen runs inside this call and may end the stream.
            connected();
            return;
        }
        m_reused = false;
        auto* socket = new QTcpSocket();
        socket->setProxy(QNetworkProxy::NoProxy);
        watch(socket);
        m_timer = new QTimer(socket);
        m_timer->setSingleShot(true);
        QObject::connect(m_timer, &QTimer::timeout, socket, [this] {
            fail(std::make_exception_ptr(
                HttpClientError(HttpErrorKind::connectionTimeout,
                                QStringLiteral("no connection within %1 ms").arg(m_connectTimeout.count()))));
        });
        QObject::connect(socket, &QTcpSocket::connected, socket, [this] {
            // Stopped first, or the connect time-out could later fail an established exchange.
            m_timer->stop();
            m_connected = true;
            connected();
        });
        m_timer->start(m_connectTimeout);
        socket->connectToHost(m_host, m_port);
    }

private:
    void watch(QTcpSocket* socket)
    {
        attach(socket);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] {
            if (!goAgain())
                closed();
        });
        QObject::connect(
            socket, &QTcpSocket::errorOccurred, socket, [this, socket](QAbstractSocket::SocketError error) {
                // One broken connection can raise both errorOccurred and disconnected; whichever
                // comes first settles it or restarts the request.
                if (isDone() || goAgain())
                    return;
                // Once connected, a close by the peer, or any error after the whole request was
                // written, counts as the end of the stream, so buffered reply bytes are still
                // delivered. Another error with 120 of 300 bytes written is a failure.
                if (m_connected && (error == QAbstractSocket::RemoteHostClosedError || !requestPending())) {
                    closed();
                    return;
                }
                // Read before fail(), which aborts the socket.
                const QString reason = socket->errorString();
                fail(std::make_exception_ptr(
                    HttpClientError(HttpErrorKind::connectionError, reason, { {}, reason, 0, {}, {} })));
            });
    }

    // A kept connection that ends before any byte of the reply was closed by
    // the peer while idle: the request was not taken, so it goes once more.
    bool goAgain()
    {
        // A new connection has m_reused false, so its failure is reported and the request is not
        // sent a third time.
        if (isDone() || !m_reused || replyStarted())
            return false;
        // Set before startOver(), which calls open(), where the flag is read.
        m_startedOver = true;
        startOver();
        return true;
    }

    QString m_host;
    quint16 m_port;
    std::chrono::milliseconds m_connectTimeout;
    std::weak_ptr<TcpConnectionKeeper::State> m_keeper;
    QPointer<QTimer> m_timer;
    bool m_connected = false;
    bool m_reused = false;
    bool m_startedOver = false;
};

} // namespace

std::unique_ptr<ByteStream> openTcpStream(const QString& host, quint16 port, const QByteArray& request,
                                          std::chrono::milliseconds connectTimeout, TcpConnectionKeeper* keeper)
{
    // Without a keeper this stays empty and lock() gives null: open() connects anew and finish()
    // cancels.
    std::weak_ptr<TcpConnectionKeeper::State> state;
    if (keeper)
        state = keeper->m_state;
    return std::make_unique<TcpByteStream>(host, port, request, connectTimeout, std::move(state));
}

} // namespace kestivo
