#include "boardsdk/notice_adapter.h"

#include "boardsdk/panel_guard.h"
#include "boardsdk/panel_lists.h"

namespace kestivo::boardsdk {

QCoro::Task<QList<NoticeModel>> NoticePanelApi::fetchNotices()
{
    std::function<QCoro::Task<QList<NoticeModel>>()> operation = [&]() -> QCoro::Task<QList<NoticeModel>> {
        const Json answer = co_await m_http->getRequest(QStringLiteral("/user/notice/fetch"));
        const Json data = answer.value("data", Json());
        if (m_xboard)
            co_return readPage<NoticeModel>(data);
        co_return readListOrEmpty<NoticeModel>(data);
    };
    co_return co_await guarded<QList<NoticeModel>>(
        m_xboard ? QStringLiteral("获取公告列表失败: ") : QStringLiteral("V2Board 获取公告列表失败: "), operation);
}

QCoro::Task<QList<NoticeModel>> NoticeAdapter::getNotices()
{
    co_return co_await m_client->fetchNotices();
}

} // namespace kestivo::boardsdk
