/*
 * Answers HTTP requests inside the test process, over plain TCP or TLS, and can run a proxy as a
 * separate process. The server depends on the event loop of its thread: incomingConnection() wraps
 * each descriptor in a socket, and serve() gathers bytes until the headers are complete, records
 * the request and sends what the handler returns. While that thread blocks without processing
 * events, no reply goes out. The port in url() is valid only after start() has succeeded.
 */
#include "loopback_http_fixture.h"

#include "support/async_test.h"

#include <QFile>
#include <QSslSocket>
#include <QTcpSocket>

#include <unistd.h>

namespace kestivo::test {

std::optional<QByteArray> SeenRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        // When a header is repeated, the first one wins.
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, QObject* parent)
    : QTcpServer(parent)
    , m_handler(std::move(handler))
{ }

bool LoopbackHttpServer::start(bool tls)
{
    m_tls = tls;
    if (tls) {
        const auto keyPath = m_certDir.filePath(QStringLiteral("key.pem"));
        const auto certPath = m_certDir.filePath(QStringLiteral("cert.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                        QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), keyPath,
                        QStringLiteral("-out"), certPath, QStringLiteral("-days"), QStringLiteral("1"),
                        QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                        QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1") });
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            return false;
        QFile keyFile(keyPath);
        QFile certFile(certPath);
        if (!keyFile.open(QIODevice::ReadOnly) || !certFile.open(QIODevice::ReadOnly))
            return false;
        m_key = QSslKey(&keyFile, QSsl::Rsa);
        m_certificate = QSslCertificate(&certFile);
        if (m_key.isNull() || m_certificate.isNull())
            return false;
    }
    // Port 0 lets the system choose a free port, which url() reads back through serverPort().
    return listen(QHostAddress::LocalHost, 0);
}

QUrl LoopbackHttpServer::url(const QString& host, const QString& path) const
{
    QUrl url;
    url.setScheme(m_tls ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(host);
    url.setPort(serverPort());
    url.setPath(path);
    return url;
}

void LoopbackHttpServer::incomingConnection(qintptr descriptor)
{
    // Counted before any TLS handshake, so a client that rejects the certificate still shows up as
    // a connection.
    ++m_connections;
    ++m_open;
    QTcpSocket* socket = nullptr;
    if (m_tls) {
        auto* tlsSocket = new QSslSocket(this);
        tlsSocket->setSocketDescriptor(descriptor);
        // Key and certificate have to be in place before startServerEncryption() begins the
        // handshake.
        tlsSocket->setPrivateKey(m_key);
        tlsSocket->setLocalCertificate(m_certificate);
        tlsSocket->startServerEncryption();
        socket = tlsSocket;
    } else {
        socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
    }
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        --m_open;
        // The socket is still emitting this signal, so it must not be deleted directly here.
        socket->deleteLater();
    });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
}

void LoopbackHttpServer::serve(QTcpSocket* socket)
{
    // Headers may arrive in several reads; the parts are kept on the socket itself and go away
    // with it.
    auto buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const auto end = buffer.indexOf("\r\n\r\n");
    // One reply per connection: bytes that come after the headers, such as a request body, neither
    // delay the answer nor cause a second one.
    if (end < 0 || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);

    SeenRequest request;
    const auto lines = buffer.left(end).split('\n');
    const auto requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const auto colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.append({ lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed() });
    }
    // Recorded before the handler runs, so requests() includes requests that are never answered.
    m_requests.append(request);

    const auto reply = m_handler(request);
    if (reply.hang)
        return;
    if (reply.endless) {
        socket->write("HTTP/1.1 " + QByteArray::number(reply.status)
                      + " Canned\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
        const QByteArray piece = reply.body;
        // Writes the next piece only once the socket's buffer is empty, so a slow client does not
        // make it grow. The cap is checked before a write and may be passed by part of a piece:
        // with 1000-byte pieces, sending stops at 33555000 bytes, just over 33554432. The total is
        // shared by all connections, so once it is reached a later endless reply carries no body.
        const auto more = [this, socket, piece] {
            if (socket->bytesToWrite() > 0)
                return;
            if (m_endlessSent >= kEndlessCap) {
                socket->disconnectFromHost();
                return;
            }
            socket->write(piece);
            m_endlessSent += piece.size();
        };
        connect(socket, &QTcpSocket::bytesWritten, this, more);
        more();
        return;
    }
    QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + " Canned\r\n"
        + "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(reply.body.size())
        + "\r\nConnection: close\r\n\r\n" + reply.body;
    socket->write(response);
    // Closes only after the pending response has been written.
    socket->disconnectFromHost();
}

TinyProxy::TinyProxy() = default;

TinyProxy::~TinyProxy()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        // Killed only if it ignores the polite request for 5 seconds; the last wait collects the
        // process and returns at once if it has already ended.
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool TinyProxy::start()
{
    {
        // Learns a free port and releases it at the end of this block, so that tinyproxy can bind
        // it.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return false;
        m_port = probe.serverPort();
    }
    // tinyproxy drops to an unprivileged user when started as root; that user
    // must be able to reach its files.
    QFile::setPermissions(m_dir.path(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::WriteOther
                              | QFile::ExeOther | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup);
    const auto confPath = m_dir.filePath(QStringLiteral("tinyproxy.conf"));
    QFile conf(confPath);
    if (!conf.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = "Port " + QByteArray::number(m_port) + "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\n"
        + "MaxClients 20\nLogLevel Info\n" + "PidFile \"" + m_dir.filePath(QStringLiteral("tinyproxy.pid")).toUtf8()
        + "\"\nLogFile \"" + m_dir.filePath(QStringLiteral("tinyproxy.log")).toUtf8() + "\"\n";
    if (geteuid() == 0)
        text += "User nobody\nGroup nogroup\n";
    conf.write(text);
    conf.close();

    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // With -d the proxy stays in the foreground, so m_process is the proxy itself and its state
    // can be relied on below.
    m_process.start(QStringLiteral("tinyproxy"), { QStringLiteral("-d"), QStringLiteral("-c"), confPath });
    if (!m_process.waitForStarted(5000))
        return false;
    return waitUntil([this] {
               // An early exit ends the wait at once instead of using up the timeout; the state
               // check after the wait turns that case into a failure.
               if (m_process.state() == QProcess::NotRunning)
                   return true;
               QTcpSocket socket;
               socket.connectToHost(QHostAddress::LocalHost, m_port);
               return socket.waitForConnected(200);
           })
        && m_process.state() == QProcess::Running;
}

QString TinyProxy::log() const
{
    QFile file(m_dir.filePath(QStringLiteral("tinyproxy.log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace kestivo::test
