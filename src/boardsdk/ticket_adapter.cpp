/*
 * Talks to the panel's ticket endpoints and turns the answers into ticket records. TicketPanelApi
 * wraps each request in a lambda and runs it through guarded with the failure prefix of its panel
 * kind; m_xboard also decides how the answers to fetches and creations are read. TicketAdapter
 * sits on top and unwraps the responses into plain values for its callers.
 */
#include "boardsdk/ticket_adapter.h"

#include "boardsdk/panel_guard.h"
#include "boardsdk/panel_lists.h"

namespace kestivo::boardsdk {

// "messages" wins, and "message" is looked at only when the former is absent or null: {"message":
// [a, b]} becomes {"messages": [a, b]}, while {"message": "text"} ends with an empty list. A value
// that is not an object comes back unchanged, for the record reader to judge.
Json normalizeTicketDetailJson(const Json& json)
{
    if (!json.is_object())
        return json;
    Json out = json;
    Json conversation = out.value("messages", Json());
    if (conversation.is_null())
        conversation = out.value("message", Json());
    out["messages"] = conversation.is_array() ? conversation : Json::array();
    out.erase("message");
    return out;
}

// The XBoard text comes first in every call; swapped arguments would compile and show the wrong
// panel's prefix.
QString TicketPanelApi::prefix(const char* xboard, const char* v2board) const
{
    return QString::fromUtf8(m_xboard ? xboard : v2board);
}

QCoro::Task<ApiResponse<QList<TicketModel>>> TicketPanelApi::fetchTickets()
{
    using Response = ApiResponse<QList<TicketModel>>;
    std::function<QCoro::Task<Response>()> operation = [&]() -> QCoro::Task<Response> {
        const Json answer = co_await m_http->getRequest(QStringLiteral("/user/ticket/fetch"));
        if (m_xboard)
            co_return Response::fromJson(answer, [](const Json& data) { return readList<TicketModel>(data); });
        // For V2Board a request that returned counts as a success; a missing "data" is passed on
        // as null.
        co_return Response { true, readListOrEmpty<TicketModel>(answer.value("data", Json())) };
    };
    co_return co_await guarded<Response>(prefix("获取工单列表时发生错误: ", "V2Board 获取工单列表失败: "), operation);
}

QCoro::Task<ApiResponse<TicketDetailModel>> TicketPanelApi::getTicketDetail(qint64 id)
{
    using Response = ApiResponse<TicketDetailModel>;
    std::function<QCoro::Task<Response>()> operation = [&]() -> QCoro::Task<Response> {
        const Json answer = co_await m_http->getRequest(QStringLiteral("/user/ticket/fetch?id=") + QString::number(id));
        // Both kinds share this reader, so the conversation is brought into one shape before the
        // record's fields are read.
        const std::function<TicketDetailModel(const Json&)> reader
            = [](const Json& data) { return TicketDetailModel::fromJson(normalizeTicketDetailJson(data)); };
        if (m_xboard)
            co_return Response::fromJson(answer, reader);
        co_return Response { true,
                             extractMapData<TicketDetailModel>(answer, reader, QStringLiteral("V2Board 工单详情")) };
    };
    co_return co_await guarded<Response>(prefix("获取工单详情时发生错误: ", "V2Board 获取工单详情失败: "), operation);
}

// The texts are taken by value: they then live in the coroutine's frame, and the lambda's
// references to them stay valid while the request is awaited.
QCoro::Task<ApiResponse<TicketModel>> TicketPanelApi::createTicket(QString subject, QString message, int level)
{
    using Response = ApiResponse<TicketModel>;
    std::function<QCoro::Task<Response>()> operation = [&]() -> QCoro::Task<Response> {
        Json body = Json::object();
        body["subject"] = subject;
        // Both branches set the same keys and differ only in their order, so merging them could
        // change the body that is sent.
        if (m_xboard) {
            body["message"] = message;
            body["level"] = level;
        } else {
            body["level"] = level;
            body["message"] = message;
        }
        const Json answer = co_await m_http->postRequest(QStringLiteral("/user/ticket/save"), body);
        if (!m_xboard)
            co_return Response { true, std::nullopt };
        const Json data = answer.value("data", Json());
        // The flag is read apart from the data, so an answer such as {"data": true} gives a
        // response without a ticket instead of a failed read.
        co_return Response { ApiResponse<Json>::fromJson(answer).success,
                             data.is_object() ? std::optional<TicketModel>(TicketModel::fromJson(data))
                                              : std::nullopt };
    };
    co_return co_await guarded<Response>(prefix("创建工单时发生错误: ", "V2Board 创建工单失败: "), operation);
}

QCoro::Task<> TicketPanelApi::replyTicket(qint64 id, QString message)
{
    // The operation has nothing to return; the bool only gives guarded a value type and is dropped
    // below.
    std::function<QCoro::Task<bool>()> operation = [&]() -> QCoro::Task<bool> {
        Json body = Json::object();
        body["id"] = id;
        body["message"] = message;
        co_await m_http->postRequest(QStringLiteral("/user/ticket/reply"), body);
        co_return true;
    };
    co_await guarded<bool>(prefix("回复工单失败: ", "V2Board 回复工单失败: "), operation);
}

QCoro::Task<> TicketPanelApi::closeTicket(Json id)
{
    std::function<QCoro::Task<bool>()> operation = [&]() -> QCoro::Task<bool> {
        Json body = Json::object();
        body["id"] = id;
        co_await m_http->postRequest(QStringLiteral("/user/ticket/close"), body);
        co_return true;
    };
    co_await guarded<bool>(prefix("关闭工单时发生错误: ", "V2Board 关闭工单失败: "), operation);
}

QCoro::Task<QList<TicketModel>> TicketAdapter::getTickets()
{
    const auto response = co_await m_client->fetchTickets();
    co_return response.data.value_or(QList<TicketModel>());
}

QCoro::Task<TicketDetailModel> TicketAdapter::getTicket(qint64 id)
{
    const auto response = co_await m_client->getTicketDetail(id);
    if (!response.data)
        throw std::runtime_error("Ticket detail is null");
    co_return *response.data;
}

QCoro::Task<bool> TicketAdapter::createTicket(QString subject, QString message, int level)
{
    co_await m_client->createTicket(std::move(subject), std::move(message), level);
    co_return true;
}

QCoro::Task<bool> TicketAdapter::replyTicket(qint64 id, QString message)
{
    co_await m_client->replyTicket(id, std::move(message));
    co_return true;
}

QCoro::Task<bool> TicketAdapter::closeTicket(qint64 id)
{
    // Named first: g++ 12 destroys a temporary made inside a co_await expression twice.
    Json sentId = m_idAsText ? Json(QString::number(id)) : Json(id);
    // For ticket 42 the body carries the text "42" when m_idAsText is set and the number 42
    // otherwise.
    co_await m_client->closeTicket(std::move(sentId));
    co_return true;
}

} // namespace kestivo::boardsdk
