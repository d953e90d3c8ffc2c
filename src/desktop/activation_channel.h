#pragma once

// How a second start reaches the running copy: a local socket in the user's
// runtime directory that takes one line from a peer of the same user (a link,
// or nothing to only bring the window forward). Lines are size bounded; a
// peer of another user, or one that sends too much, is cut off unheard. Only
// a few peers are heard at once: those beyond are cut off unheard too, so
// that a flood of connections cannot hold the application's descriptors and
// memory.

#include <QCoro/QCoroTask>
#include <QLocalServer>
#include <QObject>
#include <QString>

namespace kestivo {

class ActivationServer : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype kMaxLine = 8192 + 1;
    static constexpr int kMaxPeers = 8;

    explicit ActivationServer(QObject* parent = nullptr);

    /// "<runtime dir>/zuvi-activation-<8 hex of the home directory>".
    static QString defaultPath();

    /// Only the lock holder listens, so a socket file left by an ended copy
    /// is removed first. access: who may connect at the file level; the
    /// peer's user is checked on every connection whatever it is.
    bool listen(const QString& path, QLocalServer::SocketOptions access = QLocalServer::UserAccessOption);
    QString path() const { return m_server.fullServerName(); }

Q_SIGNALS:
    /// A peer asked for the window; link is empty when it sent none.
    void activated(const QString& link);

private:
    void accept();

    // Before the server: its peers, deleted with it, still count themselves out.
    int m_peers = 0;
    bool m_saidFull = false;
    QLocalServer m_server;
};

class ActivationClient {
public:
    /// Sends one line (a link or "") to the running copy; false when none
    /// answers or the listener is not this user.
    static QCoro::Task<bool> send(QString path, QString link);
};

} // namespace kestivo
