#pragma once

// The time-outs of one reply. The connect time-out runs until the first sign
// that a connection is up: the TLS handshake done, the request or a byte of
// the answer sent or received. A plain HTTP request without a body, and any
// request that starts no connection of its own (it went out on a pooled one,
// or waits behind an attempt that hangs), gives no such sign until the answer
// starts, so when its connect time-out ends the address is probed with a
// connection of our own: one that opens shows the panel reachable and the
// request waiting for its answer. The receive time-out then counts silence
// since the request went out.

#include "boardsdk/transport_error.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <optional>

class QNetworkReply;

namespace kestivo::boardsdk {

class ReplyClock : public QObject {
public:
    struct Limits {
        int connectMs = 10000;
        int receiveMs = 30000;
    };

    /// The longest a probe may take to connect.
    static constexpr int kProbeMs = 3000;

    /// Starts timing the reply at once; the reply is aborted when a time-out ends.
    ReplyClock(QNetworkReply* reply, Limits limits, std::optional<QNetworkProxy> proxy);

    /// The time-out that ended the reply, if one did.
    std::optional<TransportErrorKind> timedOut() const { return m_timedOut; }
    void stop();

private:
    enum class Phase { connecting, probing, receiving, ended };

    void connected();
    void timerEnded();
    void probe();
    void dropProbe();
    void receiveFor(qint64 ms);
    void expire(TransportErrorKind kind);

    QPointer<QNetworkReply> m_reply;
    Limits m_limits;
    std::optional<QNetworkProxy> m_proxy;
    QTimer m_timer;
    QElapsedTimer m_since;
    std::unique_ptr<QTcpSocket> m_probe;
    Phase m_phase = Phase::connecting;
    bool m_newConnection = false;
    bool m_encrypted = false;
    std::optional<TransportErrorKind> m_timedOut;
};

} // namespace kestivo::boardsdk
