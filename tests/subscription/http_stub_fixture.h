#pragma once

// A raw HTTP/1.1 server on 127.0.0.1 whose answers a test scripts per path
// and per peer address: status, headers, body, a late head, a body cut off
// or never sent, or the connection dropped at once. Runs on the test's event
// loop.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <optional>

namespace kestivo::test {

struct StubReply {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    /// Wait before the head is sent.
    int headDelayMs = 0;
    /// Close the connection after this many body bytes (the head announces all).
    int cutAfterBytes = -1;
    /// Send the head and never the body.
    bool holdBody = false;
    /// Close the connection without answering.
    bool drop = false;
};

class HttpStub : public QObject {
public:
    HttpStub();
    int port() const { return int(m_server.serverPort()); }
    /// "http://127.0.0.1:<port>" followed by the path.
    QString url(const QString& path) const;
    /// The reply for a path (without query); for one peer address only when
    /// given; for the next `times` requests only when that is positive. The
    /// newest matching entry answers.
    void set(const QString& path, const StubReply& reply, const std::optional<QHostAddress>& peer = std::nullopt,
             int times = -1);
    /// Request targets (path and query) in arrival order, with the peer's address.
    const QStringList& targets() const { return m_targets; }
    const QList<QHostAddress>& peers() const { return m_peers; }
    const QList<QByteArray>& userAgents() const { return m_userAgents; }
    /// Requests whose client hung up before the answer's head was sent.
    int abandoned() const { return m_abandoned; }

private:
    struct Entry {
        QString path;
        std::optional<QHostAddress> peer;
        StubReply reply;
        int times = -1;
    };
    StubReply replyFor(const QString& path, const QHostAddress& peer);

    QTcpServer m_server;
    QList<Entry> m_entries;
    QStringList m_targets;
    QList<QHostAddress> m_peers;
    QList<QByteArray> m_userAgents;
    int m_abandoned = 0;
};

} // namespace kestivo::test
