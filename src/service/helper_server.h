#pragma once

// The helper's loopback server. Connections live on the event loop: their
// requests are read there under a short deadline, and only a complete
// request goes to a worker thread, so that a peer trickling bytes holds no
// thread, and a start or stop that waits for the core never holds up /ping.
// Every local user connects from 127.0.0.1, so connections are counted per
// user (the owner of the peer's socket): one user cannot crowd out another.

#include "service/helper_api.h"

#include "service/unique_fd.h"

#include <QHash>
#include <QObject>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>

#include <memory>

namespace kestivo::helper {

class HelperServer : public QObject {
public:
    /// Connections of one local user beyond this many are closed at once.
    static constexpr int kMaxConnectionsPerUser = 32;
    /// Connections beyond this many in all are closed at once.
    static constexpr int kMaxConnections = 1024;
    /// A request must be whole this long after its first byte (the client
    /// sends each request in one write).
    static constexpr int kRequestMs = 3000;
    /// A connection that sends no next request, or does not take its reply,
    /// for this long is closed.
    static constexpr int kIdleMs = 10000;
    /// Connections taken off the listening socket before the event loop
    /// turns to the others: a user who connects again as fast as the helper
    /// closes holds up nothing else.
    static constexpr int kAcceptBurst = 32;

    explicit HelperServer(std::shared_ptr<CoreController> controller, QObject* parent = nullptr);
    ~HelperServer() override;

    /// Binds 127.0.0.1:port; on failure, error holds the system's text.
    bool listenOn(quint16 port, QString* error);
    /// Serves on a listening socket handed over by the service manager,
    /// which must be bound to 127.0.0.1:port.
    bool adoptListener(int descriptor, quint16 port, QString* error);

private:
    class Connection;
    friend class Connection;
    bool serve(UniqueFd listener, QString* error);
    void acceptBurst();
    void incomingConnection(int descriptor);
    void release(qint64 user);

    std::shared_ptr<HelperApi> m_api;
    UniqueFd m_listener;
    std::unique_ptr<QSocketNotifier> m_acceptable;
    /// Turns accepting back on after the system ran out of descriptors.
    QTimer m_resume;
    QHash<qint64, int> m_perUser;
    int m_total = 0;
    QThreadPool m_pool;
};

/// The listening socket the service manager passed (socket activation), or
/// -1. The LISTEN_* variables are removed so that the core does not see them.
int takeActivationSocket();

} // namespace kestivo::helper
