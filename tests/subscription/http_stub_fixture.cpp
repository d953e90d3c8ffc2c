/*
 * Accepts loopback connections, collects bytes until the request head is complete, records target,
 * peer and user agent, and then plays back the reply chosen for that path. Each connection serves
 * one request. Everything runs in socket and timer callbacks, so a test must keep its event loop
 * turning for an answer to go out.
 */
#include "subscription/http_stub_fixture.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace kestivo::test {

HttpStub::HttpStub()
{
    // Port 0 lets the system pick a free port, so several stubs can run side by side.
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                // The head was already handled; later bytes must not trigger a second answer.
                if (buffer->contains("\r\n\r\n"))
                    return;
                *buffer += socket->readAll();
                if (!buffer->contains("\r\n\r\n"))
                    return;
                // Splitting at \n leaves a \r on each line, which trimmed() removes. "GET /a?x=1
                // HTTP/1.1" gives the target /a?x=1.
                const QList<QByteArray> lines = buffer->left(buffer->indexOf("\r\n\r\n")).split('\n');
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                const QString target = QString::fromUtf8(first.value(1));
                QByteArray agent;
                for (const QByteArray& line : lines)
                    if (line.toLower().startsWith("user-agent:"))
                        agent = line.mid(11).trimmed();
                m_targets.append(target);
                m_peers.append(socket->peerAddress());
                m_userAgents.append(agent);
                // Called once per request, since it may use up a limited entry.
                const StubReply reply = replyFor(QUrl(target).path(), socket->peerAddress());
                QPointer<QTcpSocket> guard(socket);
                auto answered = std::make_shared<bool>(false);
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, answered] {
                    if (!*answered)
                        ++m_abandoned;
                });
                auto answer = [guard, reply, answered] {
                    if (!guard || guard->state() != QAbstractSocket::ConnectedState)
                        return;
                    *answered = true;
                    if (reply.drop) {
                        guard->abort();
                        return;
                    }
                    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Stub\r\n";
                    for (const auto& [name, value] : reply.headers)
                        head += name + ": " + value + "\r\n";
                    // The full size is announced even when the body is cut or held, so the client
                    // can tell that bytes are lacking.
                    head
                        += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
                    guard->write(head);
                    if (reply.holdBody)
                        return;
                    if (reply.cutAfterBytes >= 0) {
                        guard->write(reply.body.left(reply.cutAfterBytes));
                        guard->flush();
                        // abort() discards unsent data, so the partial body gets 100 ms to leave
                        // first.
                        QTimer::singleShot(100, guard, [guard] {
                            if (guard)
                                guard->abort();
                        });
                        return;
                    }
                    guard->write(reply.body);
                    guard->disconnectFromHost();
                };
                if (reply.headDelayMs > 0)
                    QTimer::singleShot(reply.headDelayMs, socket, answer);
                else
                    answer();
            });
        }
    });
}

QString HttpStub::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

void HttpStub::set(const QString& path, const StubReply& reply, const std::optional<QHostAddress>& peer, int times)
{
    // Newest first, because replyFor takes the first match from the front.
    m_entries.prepend(Entry { path, peer, reply, times });
}

StubReply HttpStub::replyFor(const QString& path, const QHostAddress& peer)
{
    auto take = [this](qsizetype i) {
        // Copied before the entry may be removed. With times 1 the entry answers once and goes;
        // with -1 it stays.
        const StubReply reply = m_entries.at(i).reply;
        if (m_entries[i].times > 0 && --m_entries[i].times == 0)
            m_entries.removeAt(i);
        return reply;
    };
    // Entries for a specific peer win over general ones, even over newer ones.
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].path == path && m_entries[i].peer
            && m_entries[i].peer->isEqual(peer, QHostAddress::TolerantConversion))
            return take(i);
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].path == path && !m_entries[i].peer)
            return take(i);
    StubReply missing;
    missing.status = 404;
    missing.body = "not found";
    return missing;
}

} // namespace kestivo::test
