/*
 * Gives control requests a hold on an account's sessions and on how their removal is answered.
 * seed() fills m_refused, which handle() consults on each removal call; handle() fills m_arrivals,
 * which control() reports and can clear. The sessions and device figures themselves live in the
 * PanelAccounts object, held by reference, which has to outlive this one.
 */
#include "session_routes.h"

#include <QDateTime>
#include <QUrlQuery>

namespace sim {

namespace {

PanelReply bad(const char* message)
{
    return PanelReply::json(400, Json { { "message", message } });
}

// Only a JSON integer is taken; a missing member, a string or a fraction gives the fallback.
qint64 secondsMember(const Json& item, const char* key, qint64 fallback)
{
    const auto it = item.find(key);
    return it != item.end() && it->is_number_integer() ? it->get<qint64>() : fallback;
}

} // namespace

SessionRoutes::SessionRoutes(PanelAccounts& accounts, PanelKind kind)
    : m_accounts(accounts)
    , m_kind(kind)
{
    // Arrivals are milliseconds since construction on this clock, so the gaps between them tell
    // more than the values.
    m_clock.start();
}

std::optional<PanelReply> SessionRoutes::handle(const PanelCall& call)
{
    if (!call.is("POST", "/user/removeActiveSession"))
        return std::nullopt;
    // Noted before the refusal is decided, so refused removals and those passed on are both in the
    // report.
    m_arrivals.append(m_clock.elapsed());
    const QString id = textMember(call.body, "session_id");
    // The refusal goes out through success() with false as its data, not through an error answer.
    if (m_refused.contains(id))
        return success(m_kind, false);
    return std::nullopt;
}

std::optional<PanelReply> SessionRoutes::control(const QString& path, const QHttpServerRequest& request)
{
    const QUrlQuery query = request.query();
    if (path == QLatin1String("/_sim/sessions")) {
        if (request.method() == QHttpServerRequest::Method::Get)
            return list(query.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded));
        // Text that does not parse gives a discarded value, which seed() turns down as not being
        // an object.
        return seed(Json::parse(request.body().toStdString(), nullptr, false));
    }
    if (path == QLatin1String("/_sim/removals")) {
        Json arrivals = Json::array();
        for (const qint64 at : m_arrivals)
            arrivals.push_back(at);
        // The times were copied above, so the request that clears still reports them: with 120 and
        // 450 noted it answers [120,450], and the next one starts from an empty list.
        if (query.queryItemValue(QStringLiteral("clear")) == QLatin1String("1"))
            m_arrivals.clear();
        return PanelReply::json(200, Json { { "arrivals_ms", arrivals } });
    }
    if (path == QLatin1String("/_sim/online"))
        return online(query);
    return std::nullopt;
}

PanelReply SessionRoutes::list(const QString& email) const
{
    Json sessions = Json::array();
    for (const Session& s : m_accounts.sessionsOf(email))
        sessions.push_back(Json { { "id", s.id.toStdString() },
                                  { "ip", s.ip.toStdString() },
                                  { "ua", s.userAgent.toStdString() },
                                  { "login_at", s.createdAt },
                                  { "last_used_at", s.lastUsedAt } });
    return PanelReply::json(200, Json { { "sessions", sessions } });
}

PanelReply SessionRoutes::seed(const Json& change)
{
    if (!change.is_object())
        return bad("sessions needs a JSON object");
    const QString email = textMember(change, "email");
    if (!m_accounts.find(email))
        return PanelReply::json(404, Json { { "message", "unknown account" } });
    // Without "sessions" nothing is seeded, so a request can clear only. The size is checked
    // before the clearing, and a list that is too long leaves the account's sessions as they were.
    const Json seeded = change.value("sessions", Json::array());
    if (!seeded.is_array() || seeded.size() > size_t(kMaxSeeded))
        return bad("sessions needs a list of at most 100");
    // Clearing comes before seeding, so the new sessions stay although "keep" cannot name them
    // yet. A "keep" that is not a list counts as empty, and then all of the account's sessions go.
    if (change.value("clear", false) == true) {
        QSet<QString> keep;
        const Json kept = change.value("keep", Json::array());
        for (const Json& id : kept.is_array() ? kept : Json::array())
            if (id.is_string())
                keep.insert(QString::fromStdString(id.get<std::string>()));
        for (const Session& s : m_accounts.sessionsOf(email))
            if (!keep.contains(s.id))
                m_accounts.removeSession(email, s.id);
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    Json ids = Json::array();
    for (const Json& item : seeded) {
        if (!item.is_object())
            return bad("each session is an object");
        // The login time falls back to now, and the last use to the login time: an item with only
        // login_at 1700000000 gets that value for both.
        const qint64 loginAt = secondsMember(item, "login_at", now);
        const QString id = m_accounts.seedSession(email, textMember(item, "ip"), textMember(item, "ua"), loginAt,
                                                  secondsMember(item, "last_used_at", loginAt));
        // Ids are made by seedSession(), so the refusal can be recorded only after the session
        // exists.
        if (item.value("refuse_removal", false) == true)
            m_refused.insert(id);
        ids.push_back(id.toStdString());
    }
    return PanelReply::json(200, Json { { "ids", ids } });
}

PanelReply SessionRoutes::online(const QUrlQuery& query)
{
    Account* account = m_accounts.edit(query.queryItemValue(QStringLiteral("email"), QUrl::FullyDecoded));
    if (!account)
        return PanelReply::json(404, Json { { "message", "unknown account" } });
    bool ok = false;
    const qint64 count = query.queryItemValue(QStringLiteral("count")).toLongLong(&ok);
    if (!ok)
        return bad("online needs a count");
    // A negative count takes the figure away, while 0 stays a real count of no devices.
    account->onlineCount = count < 0 ? std::nullopt : std::optional<qint64>(count);
    // Without "limit" the account keeps its device limit; a negative or unreadable one becomes 0.
    if (query.hasQueryItem(QStringLiteral("limit")))
        account->deviceLimit = qMax(0, query.queryItemValue(QStringLiteral("limit")).toInt());
    return PanelReply::json(200, Json { { "status", "ok" } });
}

} // namespace sim
