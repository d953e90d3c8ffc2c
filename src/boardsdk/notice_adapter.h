#pragma once

// NoticeApi over one panel kind's client. Both kinds page their notices by
// five; every page is read, up to a fixed number of pages. V2Board panels
// answer with the page's list; XBoard panels may answer with a page map that
// holds it.

#include "boardsdk/http_service.h"
#include "boardsdk/notice_api.h"
#include "boardsdk/panel_kind_class.h"

namespace kestivo::boardsdk {

class NoticePanelApi {
public:
    NoticePanelApi(std::shared_ptr<HttpService> http, bool xboard)
        : m_http(std::move(http))
        , m_xboard(xboard)
    { }
    QCoro::Task<QList<NoticeModel>> fetchNotices();

private:
    std::shared_ptr<HttpService> m_http;
    bool m_xboard;
};

KESTIVO_PANEL_KIND_CLASS(V2BoardNoticeApi, NoticePanelApi, http, false)
KESTIVO_PANEL_KIND_CLASS(XBoardNoticeApi, NoticePanelApi, http, true)

class NoticeAdapter : public NoticeApi {
public:
    explicit NoticeAdapter(std::unique_ptr<NoticePanelApi> client)
        : m_client(std::move(client))
    { }
    QCoro::Task<QList<NoticeModel>> getNotices() override;

private:
    std::unique_ptr<NoticePanelApi> m_client;
};

KESTIVO_PANEL_KIND_CLASS(V2BoardNoticeAdapter, NoticeAdapter, std::make_unique<V2BoardNoticeApi>(http))
KESTIVO_PANEL_KIND_CLASS(XBoardNoticeAdapter, NoticeAdapter, std::make_unique<XBoardNoticeApi>(http))

} // namespace kestivo::boardsdk
