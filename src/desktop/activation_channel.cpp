/*
 * Passes one line of text between two processes of the same user over a local socket. The server
 * admits a peer by count, then by user id, waits for a whole line under a size and a time bound,
 * and emits the decoded text. The client connects, applies the same user check to the listener,
 * writes its line and waits for the server to hang up. Both sides share the user check and the
 * size and time constants, so changing one of these affects both.
 */
#include "desktop/activation_channel.h"

#include "common/async/flow_await.h"
#include "common/log/common_print.h"
#include "common/storage/app_path.h"

#include <QCoro/QCoroLocalSocket>
#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace kestivo {

namespace {

// The kernel fills in the peer's ids, so the peer does not state them itself. A failed query
// counts as another user.
bool peerIsThisUser(const QLocalSocket* socket)
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::geteuid();
}

constexpr std::chrono::milliseconds kPeerLimit { 5000 };

} // namespace

ActivationServer::ActivationServer(QObject* parent)
    : QObject(parent)
{
    m_server.setMaxPendingConnections(kMaxPeers);
    connect(&m_server, &QLocalServer::newConnection, this, &ActivationServer::accept);
}

QString ActivationServer::defaultPath()
{
    // Hashing the home directory gives each one its own socket name of fixed length, so copies
    // working in different homes do not answer each other.
    const QByteArray home = QCryptographicHash::hash(appPath().homeDirPath().toUtf8(), QCryptographicHash::Sha256);
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    return QDir(runtime).filePath(QStringLiteral("zuvi-activation-") + QString::fromLatin1(home.toHex().left(8)));
}

bool ActivationServer::listen(const QString& path, QLocalServer::SocketOptions access)
{
    QLocalServer::removeServer(path);
    m_server.setSocketOptions(access);
    return m_server.listen(path);
}

void ActivationServer::accept()
{
    // One newConnection signal may stand for several waiting peers, so the queue is drained.
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (m_peers >= kMaxPeers) {
            // Logged once per full spell: the flag is set here and cleared when a counted peer is
            // destroyed. With 8 peers held, a ninth and a tenth give one line.
            if (!std::exchange(m_saidFull, true))
                commonPrint().log(
                    QStringLiteral("[instance] %1 starts are being heard; more are turned away").arg(kMaxPeers));
            socket->abort();
            continue;
        }
        if (!peerIsThisUser(socket)) {
            commonPrint().log(QStringLiteral("[instance] refused a start of another user"));
            socket->abort();
            continue;
        }
        ++m_peers;
        // Connected only after the increment, so turned-away sockets, which also get destroyed, do
        // not lower the count.
        connect(socket, &QObject::destroyed, this, [this] {
            --m_peers;
            m_saidFull = false;
        });
        // Unread bytes stay within one line's worth; a peer that does not
        // finish its line in time is dropped.
        socket->setReadBufferSize(kMaxLine);
        // The socket is the timer's context, so the callback is dropped if the socket goes first.
        QTimer::singleShot(kPeerLimit, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            if (!socket->canReadLine()) {
                // The read buffer stops at 8193 bytes, so a full buffer without a newline could
                // never complete its line. The test must be >=, as the count does not go beyond
                // the cap.
                if (socket->bytesAvailable() >= kMaxLine)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(kMaxLine + 1);
            if (!line.endsWith('\n')) {
                socket->abort();
                return;
            }
            // Hanging up before the signal is emitted lets the sender's wait end without depending
            // on how long the receivers take.
            socket->disconnectFromServer();
            QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
            // decode() is lazy; storing it as a QString runs the conversion, which has to happen
            // before hasError() is asked. Stateless makes a sequence cut off at the end an error
            // too.
            const QString link = decoder.decode(line.chopped(1));
            if (decoder.hasError()) {
                commonPrint().log(QStringLiteral("[instance] refused a line that is not UTF-8"));
                return;
            }
            Q_EMIT activated(link);
        });
    }
}

QCoro::Task<bool> ActivationClient::send(QString path, QString link)
{
    // A newline inside the link would end the line early, so it becomes a space. The limit counts
    // the final newline: 8192 bytes of link still fit, and an empty link is sent as a lone
    // newline.
    const QByteArray line = link.toUtf8().replace('\n', ' ') + '\n';
    if (line.size() > ActivationServer::kMaxLine)
        co_return false;
    QLocalSocket socket;
    socket.connectToServer(path, QIODevice::ReadWrite);
    // Nobody listening is known at once; waiting for a connection that can
    // no longer come would hold a later start's hand-over for the whole limit.
    if (socket.state() == QLocalSocket::UnconnectedState)
        co_return false;
    auto awaitable = qCoro(socket);
    if (socket.state() != QLocalSocket::ConnectedState) {
        const bool connected = co_await carryFlow(awaitable.waitForConnected(kPeerLimit));
        if (!connected)
            co_return false;
    }
    // The link may carry a secret: it goes only to a copy run by this user,
    // never to whoever took the socket's name first.
    if (!peerIsThisUser(&socket)) {
        commonPrint().log(QStringLiteral("[instance] the socket belongs to another user; nothing handed over"));
        socket.abort();
        co_return false;
    }
    socket.write(line);
    while (socket.bytesToWrite() > 0) {
        // The limit applies to each wait, not to the whole transfer.
        const std::optional<qint64> written = co_await carryFlow(awaitable.waitForBytesWritten(kPeerLimit));
        if (!written)
            co_return false;
    }
    // The server closes once it has the line.
    if (socket.state() != QLocalSocket::UnconnectedState)
        co_await carryFlow(awaitable.waitForDisconnected(kPeerLimit));
    co_return true;
}

} // namespace kestivo
