/*
 * Answers the signed-in account's calls. handle first looks the account up by the call's email,
 * then passes it to the method for the path; update and the token reset write through that same
 * pointer. m_kind selects the field forms in which the two panels differ. The accounts and the
 * node list are held by reference, so both must outlive this object, and a change to the node list
 * shows in the next fetch.
 */
#include "user_routes.h"

#include "plan_routes.h"

#include <QDateTime>
#include <QUuid>

namespace sim {

namespace {

// An absent value is sent as JSON null, so the key stays in the reply.
Json nullable(const std::optional<int>& value)
{
    return value ? Json(*value) : Json();
}

// Reads the token at the time of the call, which is why resetSecurity replaces the token before it
// builds the link.
std::string subscribeUrl(const PanelCall& call, const Account& account)
{
    return (call.subscribeBase + QStringLiteral("?token=") + account.subscribeToken).toStdString();
}

// Writes the time in UTC. The six zeros are fixed text, as the input has whole seconds: 90 gives a
// time part of 00:01:30.000000Z.
std::string isoDate(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.000000Z"))
        .toStdString();
}

} // namespace

std::optional<PanelReply> UserRoutes::handle(const PanelCall& call)
{
    Account* account = m_accounts.edit(call.email);
    // An unknown email gives nullopt before a path is compared, even for the paths listed below.
    if (!account)
        return std::nullopt;
    if (call.is("GET", "/user/info"))
        return info(*account);
    if (call.is("POST", "/user/update"))
        return update(*account, call.body);
    if (call.is("GET", "/user/resetSecurity")) {
        // The Id128 form has 32 hex digits without braces or hyphens, and the first 16 become the
        // token. The quick login link carries the same token, so it changes too.
        account->subscribeToken = QUuid::createUuid().toString(QUuid::Id128).left(16);
        return success(m_kind, subscribeUrl(call, *account));
    }
    if (call.is("POST", "/user/getQuickLoginUrl"))
        return success(m_kind, "https://panel.kestivo.test/#/login?verify=" + account->subscribeToken.toStdString());
    if (call.is("GET", "/user/getSubscribe"))
        return subscription(call, *account);
    if (call.is("GET", "/user/getActiveSession"))
        return sessions(call);
    if (call.is("POST", "/user/removeActiveSession")) {
        const Json id = call.body.value("session_id", Json());
        // get<std::string> throws for other JSON types, so the type is checked first; a number or
        // a missing id is passed on as an empty string.
        const QString sessionId = id.is_string() ? QString::fromStdString(id.get<std::string>()) : QString();
        return success(m_kind, m_accounts.removeSession(call.email, sessionId));
    }
    if (call.is("GET", "/user/server/fetch"))
        return serverFetch();
    return std::nullopt;
}

PanelReply UserRoutes::info(const Account& account)
{
    const bool x = m_kind == PanelKind::xboard;
    // An expiredAt of 0 is sent as null. last_login_at is the time of this call, so two replies
    // can differ in it.
    Json data { { "email", account.email.toStdString() },
                { "transfer_enable", account.transferEnable },
                { "last_login_at", QDateTime::currentSecsSinceEpoch() },
                { "created_at", account.createdAt },
                { "banned", x ? Json(false) : Json(0) },
                { "remind_expire", account.remindExpire ? 1 : 0 },
                { "remind_traffic", account.remindTraffic ? 1 : 0 },
                { "expired_at", account.expiredAt ? Json(account.expiredAt) : Json() },
                { "balance", account.balanceCents },
                { "commission_balance", account.commissionBalanceCents },
                { "plan_id", nullable(account.planId) },
                { "discount", account.discount ? Json(*account.discount) : Json() },
                { "commission_rate", x ? Json(20) : Json() },
                { "telegram_id", x ? Json() : Json(5550123) },
                { "uuid", account.uuid.toStdString() },
                { "avatar_url", "https://cravatar.cn/avatar/demo?s=64&d=identicon" } };
    return success(m_kind, data);
}

// Checks the whole body before it writes anything: {"remind_expire": 1, "remind_traffic": 2} is
// refused and leaves both switches as they were. An empty object passes and changes nothing.
PanelReply UserRoutes::update(Account& account, const Json& body)
{
    // The panel takes the two reminder switches and nothing else.
    for (auto it = body.begin(); it != body.end(); ++it) {
        const bool known = it.key() == "remind_expire" || it.key() == "remind_traffic";
        // The integer test must stand before get<int>, which throws for text. JSON true is a
        // boolean and not an integer, so it is refused as well.
        if (!known || !it.value().is_number_integer() || it.value().get<int>() < 0 || it.value().get<int>() > 1)
            return failure(m_kind, 422, QStringLiteral("参数错误"));
    }
    // A switch that the body leaves out keeps its value.
    if (body.contains("remind_expire"))
        account.remindExpire = body.at("remind_expire") == 1;
    if (body.contains("remind_traffic"))
        account.remindTraffic = body.at("remind_traffic") == 1;
    return success(m_kind, true);
}

PanelReply UserRoutes::subscription(const PanelCall& call, const Account& account)
{
    // Stays null for an account without a plan. With one, the id is the account's and the other
    // fields are fixed.
    Json plan;
    if (account.planId)
        plan = Json { { "id", *account.planId },
                      { "name", "Standard" },
                      { "price", centsJson(m_kind, 1999) },
                      { "description", "100 GB per month" },
                      { "transfer_enable", 100 },
                      { "speed_limit", Json() } };
    // The reset time is 12 days, or 1036800 seconds, after this call, so it moves with every
    // request; without a plan it is null. A deviceLimit of 0 is sent as null.
    Json data { { "plan_id", nullable(account.planId) },
                { "token", account.subscribeToken.toStdString() },
                { "expired_at", account.expiredAt ? Json(account.expiredAt) : Json() },
                { "u", account.upload },
                { "d", account.download },
                { "transfer_enable", account.transferEnable },
                { "email", account.email.toStdString() },
                { "uuid", account.uuid.toStdString() },
                { "device_limit", account.deviceLimit ? Json(account.deviceLimit) : Json() },
                { "speed_limit", Json() },
                { "next_reset_at", account.planId ? Json(QDateTime::currentSecsSinceEpoch() + 86400 * 12) : Json() },
                { "subscribe_url", subscribeUrl(call, account) },
                { "plan", plan } };
    // Without a count the key is missing altogether, unlike the null fields above.
    if (account.onlineCount)
        data["alive_ip"] = *account.onlineCount;
    return success(m_kind, data);
}

PanelReply UserRoutes::sessions(const PanelCall& call)
{
    const auto sessions = m_accounts.sessionsOf(call.email);
    if (m_kind == PanelKind::v2board) {
        // Starts as an object because a default Json is null: an account without sessions gets {}
        // here and [] in the XBoard branch.
        Json data = Json::object();
        for (const Session& s : sessions)
            data[s.id.toStdString()] = Json { { "ip", s.ip.toStdString() },
                                              { "ua", s.userAgent.toStdString() },
                                              { "login_at", s.createdAt },
                                              { "auth_data", s.token.toStdString() } };
        return success(m_kind, data);
    }
    // XBoard's sessions are its access tokens: a random name, ISO-8601 dates.
    Json data = Json::array();
    for (const Session& s : sessions) {
        // XBoard ids are sent as numbers, so a session id that is not numeric text would go out as
        // 0.
        data.push_back(Json { { "id", s.id.toInt() },
                              { "name", s.tokenName.toStdString() },
                              { "created_at", isoDate(s.createdAt) },
                              { "last_used_at", isoDate(s.lastUsedAt) } });
    }
    return success(m_kind, data);
}

// The rates are text, "1" and "1.5", and not numbers. Json::array spells out that the tags are a
// list, also when there are none.
Json UserRoutes::defaultNodes()
{
    Json nodes = Json::array();
    nodes.push_back(
        Json { { "id", 1 }, { "type", "vmess" }, { "name", "Tokyo 01" }, { "rate", "1" }, { "tags", Json::array() } });
    nodes.push_back(Json { { "id", 2 },
                           { "type", "trojan" },
                           { "name", "Singapore 01" },
                           { "rate", "1.5" },
                           { "tags", Json::array({ "fast" }) } });
    return nodes;
}

PanelReply UserRoutes::serverFetch()
{
    return success(m_kind, m_nodes);
}

} // namespace sim
