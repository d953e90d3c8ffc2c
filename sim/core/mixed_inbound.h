#pragma once

#include "mixed_session.h"

#include <QHostAddress>
#include <QTcpServer>

namespace kestivo::zuvicore {

/// A listening inbound (the mixed port, or one entry of "listeners") that
/// hands each client to a MixedSession.
class MixedInbound : public QTcpServer {
    Q_OBJECT
public:
    /// At most this many clients are served at once; one beyond it is
    /// closed at once.
    static constexpr int maxConnections = 256;

    MixedInbound(const InboundSettings& settings, const InboundContext& context, QObject* parent = nullptr);

    /// Binds the address and port; false with errorString() set otherwise.
    bool start(const QHostAddress& address, quint16 port);
    /// The listen failure as the core's network layer words it.
    QString bindError(const QHostAddress& address, quint16 port) const;

private:
    void onNewConnection();

    InboundSettings settings_;
    InboundContext context_;
    int sessions_ = 0;
};

} // namespace kestivo::zuvicore
