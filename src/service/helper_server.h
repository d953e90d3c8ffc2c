#pragma once

// The helper's loopback server: accepts on 127.0.0.1 and serves each
// connection on a worker thread, so that a start or stop that waits for the
// core never holds up /ping or /logs.

#include "service/helper_api.h"

#include <QTcpServer>
#include <QThreadPool>

#include <atomic>
#include <memory>

namespace kestivo::helper {

class HelperServer : public QTcpServer {
public:
    /// Connections beyond this many waiting or being served are closed at once.
    static constexpr int kMaxConnections = 256;
    /// A request (or the reply to it) that takes longer than this in all,
    /// however it trickles, loses its connection; so does a connection that
    /// sends no next request for this long.
    static constexpr int kIdleMs = 10000;

    explicit HelperServer(std::shared_ptr<CoreController> controller, QObject* parent = nullptr);
    ~HelperServer() override;

    /// Binds 127.0.0.1:port; on failure, error holds the system's text.
    bool listenOn(quint16 port, QString* error);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    std::shared_ptr<HelperApi> m_api;
    std::shared_ptr<std::atomic<int>> m_connections = std::make_shared<std::atomic<int>>(0);
    QThreadPool m_pool;
};

} // namespace kestivo::helper
