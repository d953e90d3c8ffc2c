/*
 * Answers a simulated panel's ticket calls from a list held in memory. handle matches method and
 * path, builds the ticket list itself or passes the call to detail, save, reply or close, and
 * returns nullopt for other calls. Tickets stand newest first and belong to the email that opened
 * them; find compares that email as well as the id. A "status" of 1 marks a closed ticket and a
 * "reply_status" of 0 one that waits for an answer, and save and reply decide by these fields and
 * by who wrote last.
 */
#include "ticket_routes.h"

#include <QDateTime>

namespace sim {

namespace {

// Takes JSON integers and nothing else: 41 gives 41, while "41", 41.5 and null give nullopt, which
// the callers turn into a failure reply.
std::optional<int> numericId(const Json& value)
{
    if (value.is_number_integer())
        return value.get<int>();
    return std::nullopt;
}

// The counterpart for text ids: "41" gives 41, while the number 41, "41a" and text beyond int's
// range give nullopt.
std::optional<int> textId(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    bool ok = false;
    const int id = QString::fromStdString(value.get<std::string>()).toInt(&ok);
    return ok ? std::optional<int>(id) : std::nullopt;
}

} // namespace

TicketRoutes::TicketRoutes(PanelKind kind)
    : m_kind(kind)
{
    // Newest first: a closed ticket from before and an open one the staff answered.
    const QString demo = QStringLiteral("demo@kestivo.test");
    // This reference points into m_tickets, so its last use must come before the next open, which
    // prepends to the list and may move its elements.
    Ticket& closed
        = open(demo, 1001, QStringLiteral("Invoice"), 0, QStringLiteral("Please send an invoice."), 1715000000);
    addMessage(closed, false, QStringLiteral("Sent by mail."), 1715003600);
    closed.fields["status"] = 1;
    closed.fields["reply_status"] = 1;
    Ticket& answered = open(demo, 1001, QStringLiteral("Slow nodes in the evening"), 1,
                            QStringLiteral("Tokyo 01 is slow after 20:00."), 1716000000);
    // The staff's answer shows a picture: "{api}" is the address the call came to.
    addMessage(answered, false,
               QStringLiteral("We moved you to a less busy line.\n![image]({api}/guide/knowledge.png)"), 1716003600);
    // With this ticket answered and the other closed, save accepts a new ticket from the demo
    // account right after construction.
    answered.fields["reply_status"] = 1;
}

// Puts the ticket in front of the list and returns a reference into it that holds until the list
// next changes. Ids count up from 40, so the two demo tickets get 40 and 41.
TicketRoutes::Ticket& TicketRoutes::open(const QString& email, int userId, const QString& subject, int level,
                                         const QString& message, qint64 at)
{
    Ticket ticket;
    ticket.email = email;
    ticket.fields = Json { { "id", m_nextId++ },
                           { "level", level },
                           { "reply_status", 0 },
                           { "status", 0 },
                           { "subject", subject.toStdString() },
                           { "created_at", at },
                           { "updated_at", at },
                           { "user_id", userId } };
    m_tickets.prepend(ticket);
    // prepend stored a copy, so the message goes to the stored ticket and not to the local one. It
    // also means that a stored ticket has at least one message, which the back() calls in handle
    // and reply need.
    addMessage(m_tickets.first(), true, message, at);
    return m_tickets.first();
}

// Leaves "reply_status" alone, so callers set it themselves. Message ids run on across tickets
// from 400.
void TicketRoutes::addMessage(Ticket& ticket, bool isMe, const QString& text, qint64 at)
{
    ticket.messages.push_back(Json { { "id", m_nextMessage++ },
                                     { "ticket_id", ticket.fields.at("id") },
                                     { "is_me", isMe },
                                     { "message", text.toStdString() },
                                     { "created_at", at },
                                     { "updated_at", at } });
    ticket.fields["updated_at"] = at;
}

// Another account's ticket gives nullptr just as an unknown id does.
TicketRoutes::Ticket* TicketRoutes::find(const QString& email, int id)
{
    for (Ticket& ticket : m_tickets) {
        if (ticket.email == email && ticket.fields.at("id") == id)
            return &ticket;
    }
    return nullptr;
}

std::optional<PanelReply> TicketRoutes::handle(const PanelCall& call)
{
    if (call.is("GET", "/user/ticket/fetch")) {
        if (call.query.hasQueryItem(QStringLiteral("id"))) {
            // An id that is not a number becomes 0 here; ids start at 40, so it ends in the 400
            // reply.
            const Ticket* ticket = find(call.email, call.queryValue(QStringLiteral("id")).toInt());
            if (!ticket)
                return failure(m_kind, 400, QStringLiteral("工单不存在"));
            return detail(*ticket, call);
        }
        Json list = Json::array();
        for (const Ticket& ticket : m_tickets) {
            if (ticket.email != call.email)
                continue;
            Json entry = ticket.fields;
            if (m_kind == PanelKind::xboard)
                entry["message"] = ticket.messages.back().at("message");
            list.push_back(entry);
        }
        return success(m_kind, list);
    }
    if (call.is("POST", "/user/ticket/save"))
        return save(call);
    if (call.is("POST", "/user/ticket/reply"))
        return reply(call);
    if (call.is("POST", "/user/ticket/close"))
        return close(call);
    return std::nullopt;
}

PanelReply TicketRoutes::detail(const Ticket& ticket, const PanelCall& call) const
{
    Json out = ticket.fields;
    // The placeholder is replaced in a copy: the stored text keeps "{api}", and a later call
    // through another address gets its own.
    Json messages = ticket.messages;
    // Cuts 17 characters without comparing them, so subscribeBase must end in "/client/subscribe":
    // "…/api/v1/client/subscribe" leaves "…/api/v1".
    const QString api = call.subscribeBase.chopped(int(qstrlen("/client/subscribe")));
    for (Json& message : messages) {
        QString text = QString::fromStdString(message.at("message").get<std::string>());
        message["message"] = text.replace(QStringLiteral("{api}"), api).toStdString();
    }
    out[m_kind == PanelKind::xboard ? "messages" : "message"] = messages;
    return success(m_kind, out);
}

PanelReply TicketRoutes::save(const PanelCall& call)
{
    const QString subject = textMember(call.body, "subject");
    const QString message = textMember(call.body, "message");
    const auto level = numericId(call.body.value("level", Json()));
    if (subject.isEmpty() || message.isEmpty() || !level || *level < 0 || *level > 2)
        return failure(m_kind, 422, QStringLiteral("工单主题、等级和内容不能为空"));
    // An account's ticket that is both open and unanswered blocks a new one. A second save
    // straight after the first is therefore refused until that ticket is closed.
    for (const Ticket& ticket : m_tickets) {
        if (ticket.email == call.email && ticket.fields.at("status") == 0 && ticket.fields.at("reply_status") == 0)
            return failure(m_kind, 400, QStringLiteral("存在未关闭的工单"));
    }
    Ticket& ticket = open(call.email, 1001, subject, *level, message, QDateTime::currentSecsSinceEpoch());
    if (m_kind == PanelKind::xboard)
        return success(m_kind, ticket.fields);
    return success(m_kind, true);
}

PanelReply TicketRoutes::reply(const PanelCall& call)
{
    const auto id = numericId(call.body.value("id", Json()));
    const QString message = textMember(call.body, "message");
    Ticket* ticket = id ? find(call.email, *id) : nullptr;
    if (!ticket || message.isEmpty())
        return failure(m_kind, 422, QStringLiteral("工单不存在或内容为空"));
    if (ticket->fields.at("status") == 1)
        return failure(m_kind, 400, QStringLiteral("工单已关闭，无法回复"));
    // Panels take one message at a time: the next waits for the staff.
    if (ticket->messages.back().at("is_me") == true)
        return failure(m_kind, 400, QStringLiteral("请等待技术支持回复"));
    addMessage(*ticket, true, message, QDateTime::currentSecsSinceEpoch());
    // The ticket waits for an answer again, so from here on it also blocks save.
    ticket->fields["reply_status"] = 0;
    return success(m_kind, true);
}

PanelReply TicketRoutes::close(const PanelCall& call)
{
    const Json raw = call.body.value("id", Json());
    // An id of the wrong JSON type ends in the same 400 as an unknown ticket. Closing a closed
    // ticket again succeeds.
    const auto id = m_kind == PanelKind::xboard ? textId(raw) : numericId(raw);
    Ticket* ticket = id ? find(call.email, *id) : nullptr;
    if (!ticket)
        return failure(m_kind, 400, QStringLiteral("工单不存在"));
    ticket->fields["status"] = 1;
    return success(m_kind, true);
}

} // namespace sim
