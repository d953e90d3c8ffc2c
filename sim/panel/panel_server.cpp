#include "panel_server.h"

#include <QDateTime>
#include <QHttpServerResponder>
#include <QLocale>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

namespace sim {

namespace {

QByteArray httpDate(qint64 skewSeconds)
{
    return QLocale::c()
               .toString(QDateTime::currentDateTimeUtc().addSecs(skewSeconds),
                         QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"))
               .toLatin1()
        + " GMT";
}

} // namespace

std::optional<PanelMode> panelModeFromName(const QString& name)
{
    static const QList<std::pair<QString, PanelMode>> modes {
        { "ok", PanelMode::ok },
        { "slow", PanelMode::slow },
        { "bad-gateway", PanelMode::badGateway },
        { "rate-limit", PanelMode::rateLimit },
        { "html-error", PanelMode::htmlError },
        { "unauthorized", PanelMode::unauthorized },
    };
    for (const auto& [key, mode] : modes) {
        if (key == name)
            return mode;
    }
    return std::nullopt;
}

PanelServer::PanelServer(RouteOptions routes, PanelBehaviour behaviour, QString apiPrefix)
    : m_routes(m_accounts, routes)
    , m_behaviour(std::move(behaviour))
    , m_apiPrefix(std::move(apiPrefix))
    , m_kind(routes.kind)
{ }

bool PanelServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const QString path = request.url().path();
    if (path == QLatin1String("/health")) {
        send(request, socket, PanelReply::json(200, Json { { "status", "ok" } }), 0);
        return true;
    }
    if (path.startsWith(QLatin1String("/_sim/"))) {
        send(request, socket, control(path, request), 0);
        return true;
    }
    if (m_behaviour.allowFrom && request.remoteAddress() != *m_behaviour.allowFrom) {
        socket->abort();
        return true;
    }
    ++m_panelRequests;
    const int delay = m_behaviour.mode == PanelMode::slow ? m_behaviour.delayMs : 0;
    send(request, socket, panel(path, request), delay);
    return true;
}

void PanelServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    send(request, socket, PanelReply::json(404, Json { { "message", "Not Found" } }), 0);
}

PanelReply PanelServer::panel(const QString& path, const QHttpServerRequest& request)
{
    switch (m_behaviour.mode) {
    case PanelMode::badGateway:
        return PanelReply::htmlPage(502, QStringLiteral("502 Bad Gateway"));
    case PanelMode::rateLimit:
        return PanelReply::htmlPage(429, QStringLiteral("429 Too Many Requests"));
    case PanelMode::htmlError:
        return PanelReply::htmlPage(403, QStringLiteral("403 Forbidden"));
    case PanelMode::unauthorized:
        return failure(m_kind, 401, QStringLiteral("未登录或登陆已过期"));
    case PanelMode::ok:
    case PanelMode::slow:
        break;
    }
    if (!path.startsWith(m_apiPrefix + u'/'))
        return PanelReply::json(404, Json { { "message", "Not Found" } });
    try {
        if (auto reply = m_routes.handle(path.mid(m_apiPrefix.size()), request))
            return *reply;
    } catch (const std::exception&) {
        return PanelReply::htmlPage(500, QStringLiteral("500 Server Error"));
    }
    return PanelReply::json(404, Json { { "message", "Not Found" } });
}

PanelReply PanelServer::control(const QString& path, const QHttpServerRequest& request)
{
    const QUrlQuery query = request.query();
    if (path == QLatin1String("/_sim/mailbox")) {
        Mailbox& mail = m_accounts.mailbox(query.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded));
        return PanelReply::json(
            200, Json { { "email_code", mail.emailCode.toStdString() }, { "link_code", mail.linkCode.toStdString() } });
    }
    if (path == QLatin1String("/_sim/stats"))
        return PanelReply::json(200, Json { { "panel_requests", m_panelRequests } });
    if (path == QLatin1String("/_sim/mode")) {
        const auto mode = panelModeFromName(query.queryItemValue(QStringLiteral("set")));
        if (!mode)
            return PanelReply::json(400, Json { { "message", "unknown mode" } });
        m_behaviour.mode = *mode;
        if (query.hasQueryItem(QStringLiteral("delay_ms")))
            m_behaviour.delayMs = query.queryItemValue(QStringLiteral("delay_ms")).toInt();
        return PanelReply::json(200, Json { { "status", "ok" } });
    }
    if (path == QLatin1String("/_sim/revoke")) {
        m_accounts.revoke(query.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded));
        return PanelReply::json(200, Json { { "status", "ok" } });
    }
    return PanelReply::json(404, Json { { "message", "Not Found" } });
}

void PanelServer::send(const QHttpServerRequest& request, QTcpSocket* socket, PanelReply reply, int delayMs)
{
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    const qint64 skew = m_behaviour.clockSkewSeconds;
    auto deliver = [responder, reply = std::move(reply), skew] {
        responder->writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
        responder->writeHeader("Content-Type", reply.contentType);
        responder->writeHeader("Content-Length", QByteArray::number(reply.body.size()));
        responder->writeHeader("Date", httpDate(skew));
        for (const auto& [name, value] : reply.headers)
            responder->writeHeader(name, value);
        responder->writeBody(reply.body);
    };
    if (delayMs <= 0) {
        deliver();
        return;
    }
    QPointer<QTcpSocket> alive(socket);
    QTimer::singleShot(delayMs, this, [alive, deliver] {
        if (alive && alive->state() == QAbstractSocket::ConnectedState)
            deliver();
    });
}

} // namespace sim
