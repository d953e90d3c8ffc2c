#pragma once

// TicketApi over one panel kind's client. The kinds differ in the order of
// the new ticket's body, in what a creation answers, in the type of the id
// a close sends (XBoard: text) and in their failure prefixes.

#include "boardsdk/api_response.h"
#include "boardsdk/http_service.h"
#include "boardsdk/panel_kind_class.h"
#include "boardsdk/ticket_api.h"

namespace kestivo::boardsdk {

class TicketPanelApi {
public:
    TicketPanelApi(std::shared_ptr<HttpService> http, bool xboard)
        : m_http(std::move(http))
        , m_xboard(xboard)
    { }
    QCoro::Task<ApiResponse<QList<TicketModel>>> fetchTickets();
    QCoro::Task<ApiResponse<TicketDetailModel>> getTicketDetail(qint64 id);
    QCoro::Task<ApiResponse<TicketModel>> createTicket(QString subject, QString message, int level);
    QCoro::Task<> replyTicket(qint64 id, QString message);
    /// The id as the kind sends it: a number (V2Board) or its decimal text (XBoard).
    QCoro::Task<> closeTicket(Json id);

private:
    QString prefix(const char* xboard, const char* v2board) const;

    std::shared_ptr<HttpService> m_http;
    bool m_xboard;
};

KESTIVO_PANEL_KIND_CLASS(V2BoardTicketApi, TicketPanelApi, http, false)
KESTIVO_PANEL_KIND_CLASS(XBoardTicketApi, TicketPanelApi, http, true)

class TicketAdapter : public TicketApi {
public:
    TicketAdapter(std::unique_ptr<TicketPanelApi> client, bool idAsText)
        : m_client(std::move(client))
        , m_idAsText(idAsText)
    { }
    QCoro::Task<QList<TicketModel>> getTickets() override;
    QCoro::Task<TicketDetailModel> getTicket(qint64 id) override;
    QCoro::Task<bool> createTicket(QString subject, QString message, int level) override;
    QCoro::Task<bool> replyTicket(qint64 id, QString message) override;
    QCoro::Task<bool> closeTicket(qint64 id) override;

private:
    std::unique_ptr<TicketPanelApi> m_client;
    bool m_idAsText;
};

KESTIVO_PANEL_KIND_CLASS(V2BoardTicketAdapter, TicketAdapter, std::make_unique<V2BoardTicketApi>(http), false)
KESTIVO_PANEL_KIND_CLASS(XBoardTicketAdapter, TicketAdapter, std::make_unique<XBoardTicketApi>(http), true)

} // namespace kestivo::boardsdk
