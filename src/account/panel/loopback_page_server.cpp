/*
 * Answers a loopback connection with at most one HTTP response, then closes it. onConnection()
 * gathers bytes until a blank line ends the request head, or the size limit or the timer stops it;
 * answer() then checks the request line and Host and picks the status, and response() lays out the
 * bytes. m_open counts accepted sockets and falls when one disconnects. listen() has to succeed
 * first, since the Host check compares against the port actually bound.
 */
#include "account/panel/loopback_page_server.h"

#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace kestivo::account {

namespace {

constexpr int kHeadTimeoutMs = 3000;

QByteArray response(int status, const QByteArray& reason, const QByteArray& contentType, const QByteArray& body,
                    bool withBody)
{
    // Content-Length is the full body's size even when withBody is false, so a HEAD reply carries
    // the same headers as the GET reply.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Cache-Control: no-cache\r\n";
    out += "Connection: close\r\n\r\n";
    if (withBody)
        out += body;
    return out;
}

} // namespace

LoopbackPageServer::LoopbackPageServer(QByteArray page, QObject* parent)
    : QObject(parent)
    , m_page(std::move(page))
{
    m_server.setMaxPendingConnections(kMaxConnections);
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackPageServer::onConnection);
}

LoopbackPageServer::~LoopbackPageServer()
{
    close();
}

std::optional<quint16> LoopbackPageServer::listen()
{
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        return std::nullopt;
    return m_server.serverPort();
}

void LoopbackPageServer::close()
{
    m_server.close();
}

QByteArray LoopbackPageServer::answer(const QByteArray& head) const
{
    // Splitting at the newline leaves a carriage return on each line, which trimmed() removes. The
    // path and version are not looked at.
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    const QByteArray method = requestLine.value(0);
    if (requestLine.size() != 3 || (method != "GET" && method != "HEAD"))
        return response(400, "Bad Request", "text/plain; charset=utf-8", "bad request", true);
    QList<QByteArray> hosts;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "host")
            hosts << line.mid(colon + 1).trimmed().toLower();
    }
    const QByteArray port = QByteArray::number(m_server.serverPort());
    // Exactly one Host with the port is needed: a missing or repeated Host, or plain "localhost",
    // gets 403. At port 5000, "LOCALHOST:5000" passes because the values were lowered above.
    const bool ours
        = hosts.size() == 1 && (hosts.first() == "localhost:" + port || hosts.first() == "127.0.0.1:" + port);
    if (!ours)
        return response(403, "Forbidden", "text/plain; charset=utf-8", "forbidden", true);
    return response(200, "OK", "text/html; charset=utf-8", m_page, method == "GET");
}

void LoopbackPageServer::onConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // setMaxPendingConnections() bounds only the sockets not yet taken from the queue; m_open
        // bounds those already taken. A refused socket is dropped before it is counted or given a
        // disconnected handler, so it never lowers m_open.
        if (m_open >= kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_open;
        auto buffer = std::make_shared<QByteArray>();
        QPointer<LoopbackPageServer> self(this);
        auto* limit = new QTimer(socket);
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, socket, [socket] { socket->abort(); });
        limit->start(kHeadTimeoutMs);
        auto answered = std::make_shared<bool>(false);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, limit, answered] {
            if (*answered) {
                socket->readAll();
                return;
            }
            *buffer += socket->read(kMaxHeadBytes + 1 - buffer->size());
            // The read stops at kMaxHeadBytes + 1 bytes: 8192 bytes without a blank line still
            // wait for more, 8193 give 431.
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0 && buffer->size() <= kMaxHeadBytes)
                return;
            limit->stop();
            *answered = true;
            const QByteArray reply = end < 0
                ? response(431, "Request Header Fields Too Large", "text/plain; charset=utf-8", "too large", true)
                : answer(buffer->left(end));
            socket->write(reply);
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, [self, socket] {
            if (self)
                --self->m_open;
            socket->deleteLater();
        });
    }
}

} // namespace kestivo::account
