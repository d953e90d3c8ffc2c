#pragma once

// Serves one HTML page on 127.0.0.1 at a port the system picks, to the
// browser or web view of this machine only: a request whose Host is not
// "localhost" or "127.0.0.1" at this port is refused with 403, so that a web
// page elsewhere cannot read the page through a rebound name. Request heads
// are bounded in size and time.

#include <QByteArray>
#include <QObject>
#include <QTcpServer>

#include <chrono>
#include <optional>

namespace kestivo::account {

class LoopbackPageServer : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxHeadBytes = 8 * 1024;
    static constexpr int kMaxConnections = 32;

    explicit LoopbackPageServer(QByteArray page, QObject* parent = nullptr);
    ~LoopbackPageServer() override;

    /// The port, or none when nothing could be bound.
    std::optional<quint16> listen();
    quint16 port() const { return m_server.serverPort(); }
    bool isListening() const { return m_server.isListening(); }
    void close();

    /// The answer to a request head: the page for this machine's own Host,
    /// 403 for any other, 400 for a head that is not a GET/HEAD request.
    QByteArray answer(const QByteArray& head) const;

private:
    void onConnection();

    QByteArray m_page;
    QTcpServer m_server;
    int m_open = 0;
};

} // namespace kestivo::account
