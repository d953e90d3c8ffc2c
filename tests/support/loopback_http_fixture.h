#pragma once

// Real loopback peers for the HTTP helpers' tests: a tiny HTTP/1.1 server
// (plain or TLS with a self-signed certificate made by `openssl`) and a
// tinyproxy process as an HTTP proxy.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestivo::test {

struct SeenRequest {
    QByteArray method;
    QByteArray target;
    QList<QPair<QByteArray, QByteArray>> headers;
    /// The value of a header (any letter case), or none.
    std::optional<QByteArray> header(const QByteArray& name) const;
};

struct CannedReply {
    int status = 200;
    QByteArray body;
    /// Never answer: the peer waits until the client gives up.
    bool hang = false;
    /// Send `body` again and again without a length, as a hostile peer would,
    /// until the client leaves or kEndlessCap bytes are out.
    bool endless = false;
};

class LoopbackHttpServer : public QTcpServer {
public:
    using Handler = std::function<CannedReply(const SeenRequest&)>;

    explicit LoopbackHttpServer(Handler handler, QObject* parent = nullptr);
    /// Listens on 127.0.0.1 with a fresh self-signed certificate for
    /// "localhost" when `tls` is set.
    bool start(bool tls = false);

    QUrl url(const QString& host = QStringLiteral("127.0.0.1"), const QString& path = QStringLiteral("/")) const;
    const QList<SeenRequest>& requests() const { return m_requests; }
    /// Connections accepted, whether or not a request came over them.
    int connections() const { return m_connections; }
    /// Connections still open.
    int openConnections() const { return m_open; }
    /// Body bytes handed to the kernel for endless replies, all connections.
    qint64 endlessBytesSent() const { return m_endlessSent; }
    static constexpr qint64 kEndlessCap = 32 * 1024 * 1024;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void serve(QTcpSocket* socket);

    Handler m_handler;
    bool m_tls = false;
    QTemporaryDir m_certDir;
    QSslKey m_key;
    QSslCertificate m_certificate;
    QList<SeenRequest> m_requests;
    int m_connections = 0;
    int m_open = 0;
    qint64 m_endlessSent = 0;
};

/// tinyproxy in the foreground with its own configuration in a temp dir,
/// listening on 127.0.0.1; stopped (by its own process id) on destruction.
class TinyProxy {
public:
    TinyProxy();
    ~TinyProxy();
    /// Starts it and waits until it accepts connections.
    bool start();
    quint16 port() const { return m_port; }
    QString log() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace kestivo::test
