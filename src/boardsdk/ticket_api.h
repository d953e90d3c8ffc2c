#pragma once

// The ticket family: the user's support tickets, one ticket with its
// conversation, opening, answering and closing a ticket.

#include "common/date_time.h"
#include "common/record.h"
#include "common/record_codecs.h"

#include <QCoro/QCoroTask>
#include <QList>

namespace kestivo::boardsdk {

/// One ticket of the list; also the panels' reader: every member but
/// "message" must be there with its kind.
struct TicketModel {
    using Time = record::UnixTimeCodec<DateTime, false>;
    using Id = record::WholeIdCodec<qint64>;

    qint64 id = 0;
    /// 0 low, 1 medium, 2 high.
    qint64 level = 0;
    /// 1: the staff has replied.
    qint64 replyStatus = 0;
    /// 1: closed.
    qint64 status = 0;
    QString subject;
    std::optional<QString> message;
    DateTime createdAt;
    DateTime updatedAt;
    qint64 userId = 0;

    KESTIVO_RECORD(TicketModel, KESTIVO_REQUIRED_CODEC(id, "id", Id), KESTIVO_REQUIRED(level),
                   KESTIVO_REQUIRED_AS(replyStatus, "reply_status"), KESTIVO_REQUIRED(status),
                   KESTIVO_REQUIRED(subject), KESTIVO_FIELD(message),
                   KESTIVO_REQUIRED_CODEC(createdAt, "created_at", Time),
                   KESTIVO_REQUIRED_CODEC(updatedAt, "updated_at", Time), KESTIVO_REQUIRED_AS(userId, "user_id"))
};

struct TicketMessageModel {
    using Time = record::UnixTimeCodec<DateTime, false>;
    using Id = record::WholeIdCodec<qint64>;

    qint64 id = 0;
    qint64 ticketId = 0;
    /// True when the user wrote it, false when the staff did.
    bool isMe = false;
    QString message;
    DateTime createdAt;
    DateTime updatedAt;

    KESTIVO_RECORD(TicketMessageModel, KESTIVO_REQUIRED_CODEC(id, "id", Id),
                   KESTIVO_REQUIRED_CODEC(ticketId, "ticket_id", Id),
                   KESTIVO_REQUIRED_CODEC(isMe, "is_me", record::BoolAsIntCodec), KESTIVO_REQUIRED(message),
                   KESTIVO_REQUIRED_CODEC(createdAt, "created_at", Time),
                   KESTIVO_REQUIRED_CODEC(updatedAt, "updated_at", Time))
};

/// A ticket with its conversation, read after normalizeTicketDetailJson.
struct TicketDetailModel {
    using Time = record::UnixTimeCodec<DateTime, false>;
    using Id = record::WholeIdCodec<qint64>;

    qint64 id = 0;
    qint64 level = 0;
    qint64 replyStatus = 0;
    qint64 status = 0;
    QString subject;
    /// In the panel's order.
    QList<TicketMessageModel> messages;
    DateTime createdAt;
    DateTime updatedAt;
    qint64 userId = 0;

    KESTIVO_RECORD(TicketDetailModel, KESTIVO_REQUIRED_CODEC(id, "id", Id), KESTIVO_REQUIRED(level),
                   KESTIVO_REQUIRED_AS(replyStatus, "reply_status"), KESTIVO_REQUIRED(status),
                   KESTIVO_REQUIRED(subject), KESTIVO_FIELD(messages),
                   KESTIVO_REQUIRED_CODEC(createdAt, "created_at", Time),
                   KESTIVO_REQUIRED_CODEC(updatedAt, "updated_at", Time), KESTIVO_REQUIRED_AS(userId, "user_id"))
};

/// A copy whose conversation sits under "messages" as a list (empty when the
/// panel sent none, or sent it under "message").
Json normalizeTicketDetailJson(const Json& json);

class TicketApi {
public:
    virtual ~TicketApi() = default;
    virtual QCoro::Task<QList<TicketModel>> getTickets() = 0;
    virtual QCoro::Task<TicketDetailModel> getTicket(qint64 id) = 0;
    /// True once the panel accepted; a refusal is the panel's error.
    virtual QCoro::Task<bool> createTicket(QString subject, QString message, int level) = 0;
    virtual QCoro::Task<bool> replyTicket(qint64 id, QString message) = 0;
    virtual QCoro::Task<bool> closeTicket(qint64 id) = 0;
};

} // namespace kestivo::boardsdk
