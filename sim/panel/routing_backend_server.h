#pragma once

// The stand-in of the hosted routing backend: the three remote procedures
// under "/rest/v1/rpc/" that the client calls, each checking the API key in
// "apikey" and as the bearer token, over seeded per-account modes and one
// dual flag; answers late or fail with 500 when told to.

#include "panel_reply.h"

#include <QAbstractHttpServer>
#include <QHash>
#include <QHostAddress>
#include <QString>

namespace sim {

enum class BackendMode { ok, slow, fail };

struct BackendSettings {
    QString apiKey;
    BackendMode mode = BackendMode::ok;
    int delayMs = 3000;
    bool dual = false;
    /// Connections from any other peer are reset (a blocked direct path).
    std::optional<QHostAddress> allowFrom;
    /// User id -> mode.
    QHash<QString, int> records;
};

class RoutingBackendServer : public QAbstractHttpServer {
public:
    explicit RoutingBackendServer(BackendSettings settings);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    PanelReply call(const QString& name, const Json& body);
    void send(const QHttpServerRequest& request, QTcpSocket* socket, const PanelReply& reply, int delayMs);

    BackendSettings m_settings;
    /// User id -> the address the client sent with its registration.
    QHash<QString, QString> m_addresses;
    int m_calls = 0;
};

} // namespace sim
