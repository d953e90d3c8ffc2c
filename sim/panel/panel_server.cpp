#include "panel_server.h"

#include "captcha_stub_routes.h"
#include "chat_stub_routes.h"
#include "invite_routes.h"
#include "ip_info_route.h"
#include "knowledge_routes.h"
#include "notice_routes.h"
#include "order_routes.h"
#include "plan_routes.h"
#include "session_routes.h"
#include "site_routes.h"
#include "ticket_routes.h"
#include "traffic_log_routes.h"
#include "user_routes.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QLocale>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

namespace sim {

namespace {

// The C locale keeps day and month names English on any system. GMT is appended outside the format
// string, where its M would be read as a month number. A positive skew puts the clock ahead: 90
// seconds at 23:59:00 gives 00:00:30 of the next day.
QByteArray httpDate(qint64 skewSeconds)
{
    return QLocale::c()
               .toString(QDateTime::currentDateTimeUtc().addSecs(skewSeconds),
                         QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"))
               .toLatin1()
        + " GMT";
}

} // namespace

// The match is exact and case-sensitive. An unknown or empty name gives nothing, which
// "/_sim/mode" answers with 400, leaving the current mode in force.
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

// Members are initialised in the order the header declares them, not the order written here.
// m_subscriptions is built from m_apiPrefix and so must stay declared after it; the apiPrefix
// parameter has been moved from by then.
PanelServer::PanelServer(RouteOptions routes, PanelBehaviour behaviour, QString apiPrefix)
    : m_accounts(routes.kind)
    , m_nodes(UserRoutes::defaultNodes())
    , m_notices(NoticeRoutes::defaultNotices(routes.kind))
    , m_behaviour(std::move(behaviour))
    , m_apiPrefix(std::move(apiPrefix))
    , m_kind(routes.kind)
    , m_subscriptions(m_apiPrefix, [this](const QString& token) { return m_accounts.subscriber(token); })
{
    // The callback refers to the member, not to a copy, so a document gets the section as it
    // stands when it is decorated.
    m_documents.setDecoration([this](Json& document) { m_updateSection.addTo(document); });
    // route asks the families in the order they are added here and takes the first reply, so a
    // family added earlier wins a path that two of them would answer.
    m_public.push_back(std::make_unique<AuthRoutes>(m_accounts, routes));
    m_public.push_back(std::make_unique<SiteRoutes>(m_kind));
    m_public.push_back(std::make_unique<KnowledgeImageRoutes>());
    // Ahead of the user routes: a refused removal answers before them.
    auto sessions = std::make_unique<SessionRoutes>(m_accounts, m_kind);
    // The plain pointer is taken before the move, which leaves the local unique_ptr null. The
    // object itself stays where it is, so the pointer holds as long as m_signedIn keeps the
    // family.
    m_sessions = sessions.get();
    m_signedIn.push_back(std::move(sessions));
    m_signedIn.push_back(std::make_unique<UserRoutes>(m_accounts, m_kind, m_nodes));
    m_signedIn.push_back(std::make_unique<AccountPageRoutes>(m_accounts, m_kind, m_switches));
    m_signedIn.push_back(std::make_unique<NoticeRoutes>(m_kind, m_notices));
    m_signedIn.push_back(std::make_unique<PlanRoutes>(m_kind));
    auto orders = std::make_unique<OrderRoutes>(m_accounts, m_kind);
    m_orders = orders.get();
    m_signedIn.push_back(std::move(orders));
    m_signedIn.push_back(std::make_unique<InviteRoutes>(m_accounts, m_kind));
    m_signedIn.push_back(std::make_unique<TicketRoutes>(m_kind));
    m_signedIn.push_back(std::make_unique<KnowledgeRoutes>(m_kind));
    m_signedIn.push_back(std::make_unique<TrafficLogRoutes>(m_kind));
}

// An absent key, a null and a number all give an empty string, so callers cannot tell them from an
// empty text. find gives end() on a value that is not an object, so such a body ends the same way.
QString textMember(const Json& body, const char* key)
{
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// read and restore report through the same reason, and a refused restore changes nothing, so the
// seeded accounts are still in place when the file is rejected.
bool PanelServer::useStateFile(const QString& path, QString* refusal)
{
    m_stateFile.emplace(path);
    QString reason;
    if (const auto stored = m_stateFile->read(&reason))
        m_accounts.restore(*stored, &reason);
    // The rejected file is set aside before the write below, which goes to the same path.
    if (!reason.isEmpty()) {
        m_stateFile->setAside();
        if (refusal)
            *refusal = reason;
    }
    // Writing at once shows at the start whether the path can be written. m_stateFile stays set
    // even when this fails, so handleRequest tries again after each request.
    return m_stateFile->write(m_accounts.snapshot());
}

bool PanelServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // The request's changes are made by the time serve returns, but a delayed answer is still
    // waiting on its timer. In that case the file is written before the answer leaves.
    serve(request, socket);
    // Every change is on disk before the next request: a run killed at any
    // moment has kept what it had answered.
    if (m_stateFile && !m_stateFile->write(m_accounts.snapshot()))
        qWarning("zuvi-sim-panel: the state file cannot be written");
    // True also for aborted connections and unknown paths: it tells QAbstractHttpServer that the
    // request was taken, so missingHandler is not called for it.
    return true;
}

void PanelServer::serve(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const QString path = request.url().path();
    if (path == QLatin1String("/health")) {
        send(request, socket, PanelReply::json(200, Json { { "status", "ok" } }), 0);
        return;
    }
    // Control routes come ahead of the peer filter and the modes, so a test can still steer the
    // server while it blocks or breaks panel requests.
    if (path.startsWith(QLatin1String("/_sim/"))) {
        send(request, socket, control(path, request), 0);
        return;
    }
    // Separate services on the same port: the panel's peer filter is not
    // theirs.
    if (auto answer = ipInfoAnswer(path, request.remoteAddress())) {
        send(request, socket, *answer, 0);
        return;
    }
    if (auto answer = connectivityCheckAnswer(path)) {
        send(request, socket, *answer, 0);
        return;
    }
    if (auto answer = m_imageHost.serve(request)) {
        send(request, socket, answer->reply, answer->delayMs);
        return;
    }
    // A blocked peer gets no HTTP answer at all, and its request is not counted, as the counter
    // comes after this check.
    if (m_behaviour.allowFrom && request.remoteAddress() != *m_behaviour.allowFrom) {
        socket->abort();
        return;
    }
    // Counts whatever passes the peer filter: downloads, documents and script stubs as well as
    // panel routes, including those whose connection is broken further down.
    ++m_panelRequests;
    // The mode is read only further down, so these downloads, the documents and the script stubs
    // are still served in a mode such as badGateway. Feeds and documents bring their own delay.
    if (auto feed = m_subscriptions.serve(request)) {
        send(request, socket, feed->reply, feed->delayMs);
        return;
    }
    if (auto document = m_documents.serve(request)) {
        send(request, socket, document->reply, document->delayMs);
        return;
    }
    if (auto stub = captchaStubScript(path)) {
        send(request, socket, *stub, 0);
        return;
    }
    if (auto stub = chatStubScript(path)) {
        send(request, socket, *stub, 0);
        return;
    }
    int delay = m_behaviour.mode == PanelMode::slow ? m_behaviour.delayMs : 0;
    // Delays, drops and hits are kept by the path below the prefix: with the prefix "/api/v1",
    // "/api/v1/user/info" becomes "/user/info". The added slash keeps "/api/v10/user/info" from
    // matching. A path outside the prefix stays whole.
    const QString route = path.startsWith(m_apiPrefix + u'/') ? path.mid(m_apiPrefix.size()) : path;
    // value gives 0 for a route without an entry, so only one set to a negative delay ends here.
    // The hit is counted by hand because route, which normally counts it, is not reached; the
    // request is not acted on or recorded.
    if (m_pathDelays.value(route) < 0) {
        // A connection that breaks before any answer.
        m_hits[route] += 1;
        socket->abort();
        return;
    }
    // A route's own delay replaces the one of slow mode and is not added to it: 3000 for the mode
    // and 500 for the route wait 500 ms.
    if (m_pathDelays.contains(route))
        delay = m_pathDelays.value(route);
    // No delay applies here: the connection breaks as soon as panel returns.
    if (m_droppedReplies.contains(route)) {
        // The panel acts on the request; its answer is lost on the way back.
        panel(path, request);
        socket->abort();
        return;
    }
    // panel runs now and only its answer waits, so a request that comes in during the delay
    // already sees the changes.
    send(request, socket, panel(path, request), delay);
}

void PanelServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    send(request, socket, PanelReply::json(404, Json { { "message", "Not Found" } }), 0);
}

PanelReply PanelServer::panel(const QString& path, const QHttpServerRequest& request)
{
    // The broken modes answer before route is reached, so their requests reach no stub, add no hit
    // and do not show up in "/_sim/last". slow goes on as ok does, since serve has already worked
    // out the delay.
    switch (m_behaviour.mode) {
    case PanelMode::badGateway:
        return PanelReply::htmlPage(502, QStringLiteral("502 Bad Gateway"));
    case PanelMode::rateLimit:
        return PanelReply::htmlPage(429, QStringLiteral("429 Too Many Requests"));
    case PanelMode::htmlError:
        return PanelReply::htmlPage(403, QStringLiteral("403 Forbidden"));
    case PanelMode::unauthorized:
        return signedOut(m_kind);
    case PanelMode::ok:
    case PanelMode::slow:
        break;
    }
    if (!path.startsWith(m_apiPrefix + u'/'))
        return PanelReply::json(404, Json { { "message", "Not Found" } });
    // The JSON library throws when a value is read as the wrong type, so a body with an unexpected
    // member ends as a 500 page. What route recorded and what a family changed before the throw
    // stays.
    try {
        return route(path.mid(m_apiPrefix.size()), request);
    } catch (const std::exception&) {
        return PanelReply::htmlPage(500, QStringLiteral("500 Server Error"));
    }
}

// The order of steps matters: the request is recorded first, then come the stubs, the body check,
// the public families, the token and the signed-in families.
PanelReply PanelServer::route(const QString& path, const QHttpServerRequest& request)
{
    PanelCall call;
    call.kind = m_kind;
    call.path = path;
    call.post = request.method() == QHttpServerRequest::Method::Post;
    call.rawQuery = request.url().query(QUrl::FullyEncoded);
    call.query = QUrlQuery(request.url());
    // Going through the IPv4 form turns an IPv4-mapped IPv6 peer into its plain dotted address.
    call.peer = QHostAddress(request.remoteAddress().toIPv4Address()).toString();
    call.subscribeBase = request.url().adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString()
        + m_apiPrefix + QStringLiteral("/client/subscribe");
    call.userAgent = QString::fromUtf8(request.value("User-Agent"));
    const QString authorization = QString::fromUtf8(request.value("Authorization")).trimmed();
    Json body = Json();
    // With exceptions off, bad JSON gives a discarded value instead of a throw. The request can so
    // be recorded, with its body as raw text, and stubbed before it would be refused with 422.
    // Without a body the record shows null.
    if (!request.body().isEmpty())
        body = Json::parse(request.body().toStdString(), nullptr, false);
    // One record is kept per path, and a newer request replaces it. Stubbed and refused requests
    // are recorded too.
    m_lastRequests.insert(path,
                          Json { { "method", call.post ? "POST" : "GET" },
                                 { "query", call.rawQuery.toStdString() },
                                 { "body", body.is_discarded() ? Json(request.body().toStdString()) : body },
                                 { "authorization", authorization.toStdString() },
                                 { "headers", [&] {
                                      Json h = Json::object();
                                      for (const auto& [k, v] : request.headers())
                                          h[k.toStdString()] = v.toStdString();
                                      return h;
                                  }() } });
    m_hits[path] += 1;
    // A stub for the path with its query wins over one for the path alone.
    const QString withQuery = call.rawQuery.isEmpty() ? path : path + u'?' + call.rawQuery;
    // A request for "/user/info?t=1" looks for that whole text first and for "/user/info" second.
    // Stubs come before the body and token checks, so they also answer a signed-out client, and no
    // family acts on the request.
    if (m_stubs.contains(withQuery))
        return m_stubs.value(withQuery);
    if (m_stubs.contains(path))
        return m_stubs.value(path);
    if (!request.body().isEmpty()) {
        // Valid JSON that is not an object, such as a list, is refused like unreadable text. An
        // empty body skips this check and leaves call.body an empty object.
        if (!body.is_object())
            return failure(m_kind, 422, QStringLiteral("请求参数有误"));
        call.body = body;
    }
    // Public families are asked before the token is read, so they see an empty email and sessionId
    // even when the client sent a token.
    for (const auto& family : m_public) {
        if (auto reply = family->handle(call))
            return *reply;
    }
    // Only paths under "/user/" need a session; an unknown path elsewhere gets 404, not the
    // signed-out answer.
    if (!path.startsWith(QLatin1String("/user/")))
        return PanelReply::json(404, Json { { "message", "Not Found" } });
    // XBoard panels read a bearer token and nothing else; V2Board panels the token as it is.
    QString token = authorization;
    // "Bearer abc" gives "abc", the prefix with its space being 7 characters long. Without the
    // prefix the token is empty.
    if (m_kind == PanelKind::xboard)
        token = authorization.startsWith(QLatin1String("Bearer ")) ? authorization.mid(7) : QString();
    // This marks the session used before a family is found, so even a request that ends in 404
    // below moves its last use.
    const auto session = m_accounts.useToken(token);
    if (!session)
        return signedOut(m_kind);
    call.email = session->email;
    call.sessionId = session->id;
    for (const auto& family : m_signedIn) {
        if (auto reply = family->handle(call))
            return *reply;
    }
    return PanelReply::json(404, Json { { "message", "Not Found" } });
}

// The route objects are asked first, each returning nothing for a path it does not take. The
// branches written out here go by path, query and body and do not look at the method.
PanelReply PanelServer::control(const QString& path, const QHttpServerRequest& request)
{
    const QUrlQuery query = request.query();
    if (auto reply = m_documents.control(path, request))
        return *reply;
    if (auto reply = m_updateSection.control(path, request))
        return *reply;
    if (auto reply = m_imageHost.control(path, request))
        return *reply;
    if (auto reply = m_subscriptions.control(path, request))
        return *reply;
    if (auto reply = m_sessions->control(path, request))
        return *reply;
    if (path == QLatin1String("/_sim/mailbox")) {
        // mailbox creates an entry for an email it does not have, so an unknown address gives
        // empty codes and an empty link, not an error.
        Mailbox& mail = m_accounts.mailbox(query.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded));
        // The link as the mail shows it, under the panel's site address.
        const QString link = mail.linkCode.isEmpty() ? QString()
                                                     : QStringLiteral("https://panel.kestivo.test/#/login?verify=")
                + QString::fromLatin1(QUrl::toPercentEncoding(mail.linkCode));
        // Reading leaves both codes in place; using up a link code is left to takeLinkCode.
        return PanelReply::json(200,
                                Json { { "email_code", mail.emailCode.toStdString() },
                                       { "link_code", mail.linkCode.toStdString() },
                                       { "link", link.toStdString() } });
    }
    if (path == QLatin1String("/_sim/stats"))
        return PanelReply::json(200, Json { { "panel_requests", m_panelRequests } });
    if (path == QLatin1String("/_sim/mode")) {
        const auto mode = panelModeFromName(query.queryItemValue(QStringLiteral("set")));
        if (!mode)
            return PanelReply::json(400, Json { { "message", "unknown mode" } });
        m_behaviour.mode = *mode;
        // Without delay_ms the earlier delay stays, so a later set=slow uses it again. Text that
        // is not a number counts as 0, which means no delay.
        if (query.hasQueryItem(QStringLiteral("delay_ms")))
            m_behaviour.delayMs = query.queryItemValue(QStringLiteral("delay_ms")).toInt();
        return PanelReply::json(200, Json { { "status", "ok" } });
    }
    if (path == QLatin1String("/_sim/stub")) {
        // {"path": "/user/info", "status": 200, "body": {...}, "headers": {...}}; without "body" the stub is removed.
        const Json stub = Json::parse(request.body().toStdString(), nullptr, false);
        if (!stub.is_object() || !stub.contains("path") || !stub.at("path").is_string())
            return PanelReply::json(400, Json { { "message", "stub needs a path" } });
        const QString route = QString::fromStdString(stub.at("path").get<std::string>());
        // Only leaving "body" out removes the stub; a "body" of null is a stub that answers null.
        if (stub.contains("body")) {
            PanelReply reply = PanelReply::json(stub.value("status", 200), stub.at("body"));
            // A text body goes out as it is, so that answers which are not JSON can be stubbed.
            if (stub.at("body").is_string()) {
                reply.body = QByteArray::fromStdString(stub.at("body").get<std::string>());
                // "content_type" counts only for a text body; other bodies go out as
                // application/json.
                reply.contentType = QByteArray::fromStdString(stub.value("content_type", "text/plain"));
            }
            if (stub.contains("headers") && stub.at("headers").is_object()) {
                for (const auto& [name, value] : stub.at("headers").items())
                    reply.headers.append(
                        { QByteArray::fromStdString(name), QByteArray::fromStdString(value.get<std::string>()) });
            }
            // Replaces an earlier stub for the same path. A path with a query must be written with
            // the query still encoded, because route compares it with the raw query.
            m_stubs.insert(route, reply);
        } else
            m_stubs.remove(route);
        return PanelReply::json(200, Json { { "status", "ok" } });
    }
    if (path == QLatin1String("/_sim/delay")) {
        // ?path=/user/getSubscribe&ms=5000 delays that route; ms=-1 breaks its
        // connections; ms=0 ends either.
        const QString route = query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
        const int ms = query.queryItemValue(QStringLiteral("ms")).toInt();
        // A missing or unreadable ms reads as 0 and so ends the delay as well.
        if (ms != 0)
            m_pathDelays.insert(route, ms);
        else
            m_pathDelays.remove(route);
        return PanelReply::json(200, Json { { "status", "ok" } });
    }
    if (path == QLatin1String("/_sim/drop")) {
        // ?path=/user/order/checkout&on=1: the route is served but its
        // connection breaks before the answer; on=0 ends it.
        const QString route = query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
        // Only on=0 ends the drop; any other value, or none, starts it.
        if (query.queryItemValue(QStringLiteral("on")) == QLatin1String("0"))
            m_droppedReplies.remove(route);
        else
            m_droppedReplies.insert(route);
        return PanelReply::json(200, Json { { "status", "ok" } });
    }
    if (path == QLatin1String("/_sim/settle")) {
        // An absent "to" is passed on as nothing, so settle can tell it from to=0.
        std::optional<int> to;
        if (query.hasQueryItem(QStringLiteral("to")))
            to = query.queryItemValue(QStringLiteral("to")).toInt();
        return m_orders->settle(query.queryItemValue(QStringLiteral("trade_no"), QUrl::FullyDecoded), to);
    }
    // The path is given below the prefix and without its query, as it was counted; one not yet
    // requested gives 0.
    if (path == QLatin1String("/_sim/hits"))
        return PanelReply::json(
            200, Json { { "count", m_hits.value(query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded)) } });
    if (path == QLatin1String("/_sim/last"))
        return PanelReply::json(
            200, m_lastRequests.value(query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded), Json()));
    if (path == QLatin1String("/_sim/account"))
        return changeAccount(Json::parse(request.body().toStdString(), nullptr, false));
    if (path == QLatin1String("/_sim/nodes")) {
        const Json change = Json::parse(request.body().toStdString(), nullptr, false);
        if (!change.is_object() || !change.contains("nodes") || !change.at("nodes").is_array())
            return PanelReply::json(400, Json { { "message", "nodes needs a list" } });
        // The new list replaces the old one whole, and an empty one is accepted.
        m_nodes = change.at("nodes");
        return PanelReply::json(200, Json { { "status", "ok" } });
    }
    if (path == QLatin1String("/_sim/notices")) {
        const Json change = Json::parse(request.body().toStdString(), nullptr, false);
        if (!change.is_object() || !change.contains("notices") || !change.at("notices").is_array())
            return PanelReply::json(400, Json { { "message", "notices needs a list" } });
        m_notices = change.at("notices");
        return PanelReply::json(200, Json { { "status", "ok" } });
    }
    if (path == QLatin1String("/_sim/switch")) {
        // ?name=checkin&on=1 (see AccountPageSwitches); on=0 turns it off.
        const bool on = query.queryItemValue(QStringLiteral("on")) != QLatin1String("0");
        if (!m_switches.set(query.queryItemValue(QStringLiteral("name")), on))
            return PanelReply::json(400, Json { { "message", "unknown switch" } });
        return PanelReply::json(200, Json { { "status", "ok" } });
    }
    if (path == QLatin1String("/_sim/revoke")) {
        // revoke returns nothing, so an email without an account gets the ok answer too.
        m_accounts.revoke(query.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded));
        return PanelReply::json(200, Json { { "status", "ok" } });
    }
    return PanelReply::json(404, Json { { "message", "Not Found" } });
}

// Changes the stored account in place, and members left out keep their values. A body that is not
// a JSON object gets the same 404 as an unknown email.
PanelReply PanelServer::changeAccount(const Json& change)
{
    Account* account = change.is_object() ? m_accounts.edit(textMember(change, "email")) : nullptr;
    if (!account)
        return PanelReply::json(404, Json { { "message", "unknown account" } });
    // Only an integer sets the target: 5 does, while null, "5" and 5.0 leave the old figure.
    const auto figure = [&](const char* key, qint64& target) {
        const auto it = change.find(key);
        if (it != change.end() && it->is_number_integer())
            target = it->get<qint64>();
    };
    // For the expiry, the plan and the discount, being present is enough: a value that is not an
    // integer, such as null, clears the field. An expiry is cleared to 0.
    if (const auto it = change.find("expired_at"); it != change.end())
        account->expiredAt = it->is_number_integer() ? it->get<qint64>() : 0;
    if (const auto it = change.find("plan_id"); it != change.end())
        account->planId = it->is_number_integer() ? std::optional(it->get<int>()) : std::nullopt;
    if (const auto it = change.find("discount"); it != change.end())
        account->discount = it->is_number_integer() ? std::optional(it->get<int>()) : std::nullopt;
    // The figure is in cents, so 1250 stands for 12.50. Unlike the plan, null does not clear it.
    if (const auto it = change.find("balance"); it != change.end() && it->is_number_integer())
        account->balanceCents = it->get<qint64>();
    figure("transfer_enable", account->transferEnable);
    figure("upload", account->upload);
    figure("download", account->download);
    return PanelReply::json(200, Json { { "status", "ok" } });
}

void PanelServer::send(const QHttpServerRequest& request, QTcpSocket* socket, PanelReply reply, int delayMs)
{
    // The responder can be moved but not copied, while deliver is copied into the timer's callback
    // below; the shared pointer lets both copies use the one responder.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    // The skew is fixed now, but the date is made inside deliver, so a delayed answer carries the
    // time at which it leaves.
    const qint64 skew = m_behaviour.clockSkewSeconds;
    auto deliver = [responder, reply = std::move(reply), skew] {
        responder->writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
        // A 204 has no body, and says nothing of one.
        if (reply.status != 204) {
            responder->writeHeader("Content-Type", reply.contentType);
            responder->writeHeader("Content-Length", QByteArray::number(reply.body.size()));
        }
        responder->writeHeader("Date", httpDate(skew));
        // These go out beside the headers above and do not replace them.
        for (const auto& [name, value] : reply.headers)
            responder->writeHeader(name, value);
        responder->writeBody(reply.body);
    };
    if (delayMs <= 0) {
        deliver();
        return;
    }
    // The client may hang up during the wait. QPointer turns null when the socket is deleted, and
    // the state check covers one that is closed but still exists, so deliver does not write to
    // either. With this as context, the timer's callback is dropped if the server is destroyed
    // first.
    QPointer<QTcpSocket> alive(socket);
    QTimer::singleShot(delayMs, this, [alive, deliver] {
        if (alive && alive->state() == QAbstractSocket::ConnectedState)
            deliver();
    });
}

} // namespace sim
