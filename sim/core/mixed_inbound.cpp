/*
 * Accepts clients on one listening address and gives each its own MixedSession, which is a child
 * of the inbound and carries copies of its settings and context. The session count rises on accept
 * and falls when the session object is destroyed, so a session that is still closing keeps its
 * place.
 */
#include "mixed_inbound.h"

namespace kestivo::zuvicore {

MixedInbound::MixedInbound(const InboundSettings& settings, const InboundContext& context, QObject* parent)
    : QTcpServer(parent)
    , settings_(settings)
    , context_(context)
{
    connect(this, &QTcpServer::newConnection, this, &MixedInbound::onNewConnection);
}

bool MixedInbound::start(const QHostAddress& address, quint16 port)
{
    return listen(address, port);
}

// Call it after start() has returned false, since it words the error that listen() left behind.
QString MixedInbound::bindError(const QHostAddress& address, quint16 port) const
{
    const QString reason = serverError() == QAbstractSocket::AddressInUseError
        ? QStringLiteral("address already in use")
        : serverError() == QAbstractSocket::SocketAccessError ? QStringLiteral("permission denied")
                                                              : errorString().toLower();
    return QStringLiteral("listen tcp %1:%2: bind: %3").arg(address.toString()).arg(port).arg(reason);
}

void MixedInbound::onNewConnection()
{
    while (QTcpSocket* socket = nextPendingConnection()) {
        if (sessions_ >= maxConnections) {
            // Frees the refused socket now; the server would otherwise keep it as its child.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++sessions_;
        auto* session = new MixedSession(socket, settings_, context_, this);
        connect(session, &QObject::destroyed, this, [this] { --sessions_; });
    }
}

} // namespace kestivo::zuvicore
