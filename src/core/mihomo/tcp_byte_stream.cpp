#include "core/mihomo/tcp_byte_stream.h"

#include "core/mihomo/http_client_error.h"
#include "core/mihomo/socket_byte_stream.h"

#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

namespace kestivo {

namespace {

class TcpByteStream final : public SocketByteStream {
public:
    TcpByteStream(QString host, quint16 port, QByteArray request, std::chrono::milliseconds connectTimeout)
        : SocketByteStream(std::move(request))
        , m_host(std::move(host))
        , m_port(port)
        , m_connectTimeout(connectTimeout)
    { }

protected:
    void open() override
    {
        auto* socket = new QTcpSocket();
        socket->setProxy(QNetworkProxy::NoProxy);
        attach(socket);
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, socket, [this] {
            fail(std::make_exception_ptr(
                HttpClientError(HttpErrorKind::connectionTimeout,
                                QStringLiteral("no connection within %1 ms").arg(m_connectTimeout.count()))));
        });
        QObject::connect(socket, &QTcpSocket::connected, socket, [this, timer] {
            timer->stop();
            m_connected = true;
            connected();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { closed(); });
        QObject::connect(
            socket, &QTcpSocket::errorOccurred, socket, [this, socket](QAbstractSocket::SocketError error) {
                if (isDone())
                    return;
                if (m_connected && (error == QAbstractSocket::RemoteHostClosedError || !requestPending())) {
                    closed();
                    return;
                }
                const QString reason = socket->errorString();
                fail(std::make_exception_ptr(
                    HttpClientError(HttpErrorKind::connectionError, reason, { {}, reason, 0, {}, {} })));
            });
        timer->start(m_connectTimeout);
        socket->connectToHost(m_host, m_port);
    }

private:
    QString m_host;
    quint16 m_port;
    std::chrono::milliseconds m_connectTimeout;
    bool m_connected = false;
};

} // namespace

std::unique_ptr<ByteStream> openTcpStream(const QString& host, quint16 port, const QByteArray& request,
                                          std::chrono::milliseconds connectTimeout)
{
    return std::make_unique<TcpByteStream>(host, port, request, connectTimeout);
}

} // namespace kestivo
