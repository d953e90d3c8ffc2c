/*
 * Accepts connections on loopback TCP and a local socket, records each complete HTTP request and
 * plays back the reply the handler returns for it. Both listeners feed serve(), which gives a
 * connection its own buffer and answered flag, parses what has arrived, calls the handler and
 * writes the pieces with a timer between them. Sockets become children of the server, which is how
 * closeAll() finds them. Everything runs on signals and timers, so a test has to keep the event
 * loop turning.
 */
#include "scripted_server_fixture.h"

#include <QLocalSocket>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace kestivo::test {

namespace {

QByteArray statusLine(int status)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\n";
}

/// The bytes the request took from the buffer; 0 while it is incomplete.
qsizetype parseRequest(const QByteArray& buffer, ReceivedRequest& out)
{
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return 0;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.first().trimmed().split(' ');
    out.method = first.value(0);
    out.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            out.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // A request without Content-Length counts as having no body. For "POST /x HTTP/1.1",
    // "Content-Length: 3" and "abc", end is 35 and the request takes 35 + 4 + 3 = 42 bytes.
    const qsizetype length = out.headers.value("content-length", "0").toLongLong();
    if (buffer.size() < end + 4 + length)
        return 0;
    out.body = buffer.mid(end + 4, length);
    return end + 4 + length;
}

} // namespace

ScriptedReply ScriptedReply::json(int status, const Json& body)
{
    const QByteArray text = QByteArray::fromStdString(body.dump());
    return { { statusLine(status) + "Content-Type: application/json\r\nContent-Length: "
               + QByteArray::number(text.size()) + "\r\n\r\n" + text },
             0,
             true };
}

ScriptedReply ScriptedReply::status(int status)
{
    return { { statusLine(status) + "Content-Length: 0\r\n\r\n" }, 0, true };
}

ScriptedReply ScriptedReply::silence()
{
    return { {}, 0, false };
}

ScriptedServer::ScriptedServer(Handler h)
    : handler(std::move(h))
{
    connect(&m_tcp, &QTcpServer::newConnection, this, [this] {
        while (auto* socket = m_tcp.nextPendingConnection())
            serve(socket, false);
    });
    connect(&m_local, &QLocalServer::newConnection, this, [this] {
        while (auto* socket = m_local.nextPendingConnection())
            serve(socket, true);
    });
}

ScriptedServer::~ScriptedServer()
{
    closeAll();
}

bool ScriptedServer::listenTcp(quint16 port)
{
    return m_tcp.listen(QHostAddress::LocalHost, port);
}

bool ScriptedServer::listenLocal(const QString& path)
{
    // A socket file left at this path by an earlier run would make listen() fail.
    QLocalServer::removeServer(path);
    m_local.setSocketOptions(QLocalServer::UserAccessOption);
    return m_local.listen(path);
}

void ScriptedServer::closeAll()
{
    m_tcp.close();
    m_local.close();
    for (auto* child : findChildren<QIODevice*>())
        child->deleteLater();
}

void ScriptedServer::serve(QIODevice* socket, bool local)
{
    socket->setParent(this);
    ++connections;
    auto buffer = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    // Runs on the disconnected signal, which also follows the server's own close, so tests compare
    // peerCloses with an earlier count.
    auto onGone = [this, socket] {
        ++peerCloses;
        socket->deleteLater();
    };
    if (auto* tcp = qobject_cast<QTcpSocket*>(socket))
        connect(tcp, &QTcpSocket::disconnected, this, onGone);
    else
        connect(qobject_cast<QLocalSocket*>(socket), &QLocalSocket::disconnected, this, onGone);

    connect(socket, &QIODevice::readyRead, this, [=, this] {
        buffer->append(socket->readAll());
        ReceivedRequest request;
        // While a reply is being played, new bytes are just buffered. After silence() the flag
        // stays set, so the connection gets no further answer.
        const qsizetype taken = *answered ? 0 : parseRequest(*buffer, request);
        if (taken == 0)
            return;
        buffer->remove(0, taken);
        *answered = true;
        request.overLocalSocket = local;
        requests.append(request);
        const ScriptedReply reply = handler(request);
        QPointer<QIODevice> guard(socket);
        auto step = std::make_shared<std::function<void(int)>>();
        // The function holds itself weakly, since a shared pointer inside it would form a cycle
        // and never be freed. Between pieces the pending timer owns the strong reference.
        std::weak_ptr<std::function<void(int)>> weakStep = step;
        *step = [=](int index) {
            if (!guard)
                return;
            // Reached one pause after the last piece, or at once when there are no pieces.
            if (index >= reply.pieces.size()) {
                if (reply.keepOpen) {
                    *answered = false;
                    return;
                }
                if (!reply.close)
                    return;
                if (auto* tcp = qobject_cast<QTcpSocket*>(socket))
                    tcp->disconnectFromHost();
                else
                    qobject_cast<QLocalSocket*>(socket)->disconnectFromServer();
                return;
            }
            socket->write(reply.pieces[index]);
            QTimer::singleShot(reply.pauseMs, socket, [next = weakStep.lock(), index] { (*next)(index + 1); });
        };
        (*step)(0);
    });
}

} // namespace kestivo::test
