#pragma once

#include "connection_tracker.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>

namespace kestivo::zuvicore {

class DnsResolver;

/// Where a connection goes: the outbounds it passes (from the rule's target
/// down) and whether the last of them refuses it.
struct RouteDecision {
    QStringList path;
    QString rule;
    QString rulePayload;
    bool reject = false;
};

class OutboundRouter {
public:
    virtual ~OutboundRouter() = default;
    /// forcedProxy: the outbound a listener sends everything to, or empty to
    /// follow the mode and the rules.
    virtual RouteDecision route(const QString& host, const QHostAddress& address, quint16 port,
                                const QString& forcedProxy)
        = 0;
};

/// Settings of one inbound listener.
struct InboundSettings {
    QString name;
    bool socks = true;
    bool http = true;
    QStringList users; // "user:password"; empty: no authentication
    QList<QPair<QHostAddress, int>> skipAuth;
    QString forcedProxy;
};

struct InboundContext {
    ConnectionTracker* tracker = nullptr;
    DnsResolver* resolver = nullptr;
    OutboundRouter* router = nullptr;
    /// Where outgoing connections leave from; null: any address.
    QHostAddress egress;
    /// A client whose whole request (the SOCKS greeting up to its request,
    /// or the HTTP head) has not come this long after it connected is dropped.
    int headTimeoutMs = 15000;
};

/// One client connection of a mixed inbound: SOCKS5 or HTTP (CONNECT or a
/// plain proxied request), relayed to its destination directly.
class MixedSession : public QObject, public TrackedConnection {
    Q_OBJECT
public:
    static constexpr qsizetype maxHeadBytes = 64 * 1024;
    /// Bytes in flight per direction: a side whose peer has this much still
    /// to write is not read until it drains, so a slow reader slows its
    /// source instead of growing the core.
    static constexpr qint64 relayWindow = 256 * 1024;
    static constexpr int connectTimeoutMs = 10000;

    MixedSession(QTcpSocket* client, const InboundSettings& settings, const InboundContext& context, QObject* parent);
    ~MixedSession() override;

    const ConnectionInfo& connectionInfo() const override { return info_; }
    void closeConnection() override { finish(); }

private:
    enum class Stage { detect, socksGreeting, socksAuth, socksRequest, httpHead, connecting, relaying, done };
    enum class Kind { socks, httpConnect, httpPlain };

    void onClientData();
    void handleSocksGreeting();
    void handleSocksAuth();
    void handleSocksRequest();
    void handleHttpHead();
    bool authorised(const QByteArray& user, const QByteArray& password) const;
    bool skipsAuth() const;
    void dial(const QString& host, quint16 port);
    void onResolved(const QString& host, quint16 port, const QList<QHostAddress>& addresses, const QString& error);
    void onRemoteConnected();
    void fail(const QString& reason);
    void relayToRemote(const QByteArray& bytes);
    void relayToClient();
    /// Moves what the window allows from one side to the other.
    void pumpToRemote();
    void pumpToClient();
    void finish();
    void deleteWhenClosed();

    QPointer<QTcpSocket> client_;
    QPointer<QTcpSocket> remote_;
    InboundSettings settings_;
    InboundContext context_;
    Stage stage_ = Stage::detect;
    Kind kind_ = Kind::socks;
    QByteArray buffer_;
    QByteArray firstRequest_; // a plain HTTP request, rewritten for the destination
    ConnectionInfo info_;
    QTimer headTimer_;
    QTimer connectTimer_;
    bool tracked_ = false;
};

} // namespace kestivo::zuvicore
