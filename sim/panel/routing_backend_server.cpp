/*
 * Answers a small remote-procedure API over HTTP from settings and records held in memory.
 * handleRequest() passes a request through its checks in a fixed order: the record report, the
 * peer address, path and method, then the key. What is left goes to call(), which reads or changes
 * the records, and send() writes the reply at once or after a delay.
 */
#include "routing_backend_server.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace sim {

RoutingBackendServer::RoutingBackendServer(BackendSettings settings)
    : m_settings(std::move(settings))
{ }

bool RoutingBackendServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const QString path = request.url().path();
    // Stands before the address and key checks and the counter, so the report needs no key, is
    // open to any peer and does not raise "calls". A seeded record that no client has registered
    // shows an empty "data".
    if (path == QLatin1String("/_sim/rpc-records")) {
        Json records = Json::object();
        for (auto it = m_settings.records.cbegin(); it != m_settings.records.cend(); ++it)
            records[it.key().toStdString()]
                = Json { { "mode", it.value() }, { "data", m_addresses.value(it.key()).toStdString() } };
        send(request, socket, PanelReply::json(200, Json { { "records", records }, { "calls", m_calls } }), 0);
        return true;
    }
    // The connection is dropped without an HTTP answer, so the client sees a network error and not
    // a status. With allowFrom unset, peers are not filtered.
    if (m_settings.allowFrom && request.remoteAddress() != *m_settings.allowFrom) {
        socket->abort();
        return true;
    }
    const QString prefix = QStringLiteral("/rest/v1/rpc/");
    if (!path.startsWith(prefix) || request.method() != QHttpServerRequest::Method::Post) {
        send(request, socket, PanelReply::json(404, Json { { "message", "Not Found" } }), 0);
        return true;
    }
    // Counted before the key check and the failure mode, so calls answered with 401 or 500 are
    // included; a wrong path or method is not.
    ++m_calls;
    const QByteArray key = m_settings.apiKey.toUtf8();
    if (request.value("apikey") != key || request.value("Authorization") != "Bearer " + key) {
        send(request, socket, PanelReply::json(401, Json { { "message", "Invalid API key" } }), 0);
        return true;
    }
    const Json body = Json::parse(request.body().toStdString(), nullptr, false);
    // In fail mode call() does not run, so a registration stores nothing. In slow mode it runs
    // before the delay, so the record has changed even if the client leaves without the reply. A
    // body that does not parse becomes null, which call() refuses with 400.
    PanelReply reply = m_settings.mode == BackendMode::fail
        ? PanelReply::json(500, Json { { "message", "internal error" } })
        : call(path.mid(prefix.size()), body.is_discarded() ? Json() : body);
    send(request, socket, reply, m_settings.mode == BackendMode::slow ? m_settings.delayMs : 0);
    return true;
}

void RoutingBackendServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    send(request, socket, PanelReply::json(404, Json { { "message", "Not Found" } }), 0);
}

PanelReply RoutingBackendServer::call(const QString& name, const Json& body)
{
    if (!body.is_object())
        return PanelReply::json(400, Json { { "message", "body must be an object" } });
    // A member that is missing or not a string reads as empty text.
    const auto text = [&](const char* key) {
        const auto it = body.find(key);
        return it != body.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    };
    if (name == QLatin1String("user_lookup")) {
        const QString uid = text("p_uid");
        // An unknown user gets a bare null, a known one a list of one row: mode 2 gives [{"v":2}].
        if (!m_settings.records.contains(uid))
            return PanelReply::json(200, Json());
        return PanelReply::json(200, Json::array({ Json { { "v", m_settings.records.value(uid) } } }));
    }
    if (name == QLatin1String("user_register")) {
        const auto mode = body.find("p_v");
        if (text("p_uid").isEmpty() || mode == body.end() || !mode->is_number_integer())
            return PanelReply::json(400, Json { { "message", "p_uid and p_v are required" } });
        // A repeated registration replaces both the mode and the address, and later lookups see
        // it.
        m_settings.records.insert(text("p_uid"), mode->get<int>());
        m_addresses.insert(text("p_uid"), text("p_data"));
        return PanelReply::json(200, Json());
    }
    if (name == QLatin1String("app_get_flag"))
        return PanelReply::json(200, Json::array({ Json { { "dual", m_settings.dual } } }));
    return PanelReply::json(404, Json { { "message", "Could not find the function" } });
}

void RoutingBackendServer::send(const QHttpServerRequest& request, QTcpSocket* socket, const PanelReply& reply,
                                int delayMs)
{
    // The responder cannot be copied; sharing it lets the lambda be copied into the timer and
    // keeps the responder alive until then. The reply is captured by value because the caller's
    // object is gone when the timer fires.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    auto deliver = [responder, reply] {
        responder->writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
        responder->writeHeader("Content-Type", reply.contentType);
        responder->writeHeader("Content-Length", QByteArray::number(reply.body.size()));
        responder->writeBody(reply.body);
    };
    if (delayMs <= 0) {
        deliver();
        return;
    }
    // The client may hang up during the delay: the pointer turns null if the socket is deleted,
    // and the state check covers one that still exists but is closed.
    QPointer<QTcpSocket> alive(socket);
    QTimer::singleShot(delayMs, this, [alive, deliver] {
        if (alive && alive->state() == QAbstractSocket::ConnectedState)
            deliver();
    });
}

} // namespace sim
