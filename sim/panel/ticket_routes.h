#pragma once

// Support tickets. V2Board panels send a ticket's conversation under
// "message" and take every id as a number; XBoard panels send it under
// "messages" and take the id of a ticket to close as text. A reply waits for
// the staff's answer to the user's last message.

#include "panel_call.h"

#include <QList>

namespace sim {

class TicketRoutes : public RouteFamily {
public:
    explicit TicketRoutes(PanelKind kind);
    std::optional<PanelReply> handle(const PanelCall& call) override;

private:
    struct Ticket {
        Json fields;
        QString email;
        Json messages = Json::array();
    };
    Ticket* find(const QString& email, int id);
    Ticket& open(const QString& email, int userId, const QString& subject, int level, const QString& message,
                 qint64 at);
    void addMessage(Ticket& ticket, bool isMe, const QString& text, qint64 at);
    PanelReply detail(const Ticket& ticket, const PanelCall& call) const;
    PanelReply save(const PanelCall& call);
    PanelReply reply(const PanelCall& call);
    PanelReply close(const PanelCall& call);

    PanelKind m_kind;
    QList<Ticket> m_tickets;
    int m_nextId = 40;
    int m_nextMessage = 400;
};

} // namespace sim
