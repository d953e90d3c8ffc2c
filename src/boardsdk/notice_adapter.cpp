#include "boardsdk/notice_adapter.h"

#include "boardsdk/panel_guard.h"
#include "boardsdk/panel_lists.h"

#include <QSet>

#include <algorithm>
#include <optional>

namespace kestivo::boardsdk {

namespace {

// Both panel kinds page their notices by five, newest first, with the page
// number in "current".
constexpr int kNoticePageSize = 5;
// A panel that never ends its pages is asked no further than this.
constexpr int kMaxNoticePages = 20;
constexpr qsizetype kMaxNotices = qsizetype(kNoticePageSize) * kMaxNoticePages;

/// The number of notices the panel says it has: in the page map, or beside
/// the list; none when absent or not a number.
std::optional<qint64> noticeTotal(const Json& answer)
{
    const auto data = answer.find("data");
    const Json& holder = data != answer.end() && data->is_object() ? *data : answer;
    const auto total = holder.find("total");
    if (total == holder.end() || !total->is_number())
        return std::nullopt;
    return qint64(std::clamp(total->get<double>(), 0.0, 1e9));
}

} // namespace

QCoro::Task<QList<NoticeModel>> NoticePanelApi::fetchNotices()
{
    std::function<QCoro::Task<QList<NoticeModel>>()> operation = [&]() -> QCoro::Task<QList<NoticeModel>> {
        QList<NoticeModel> notices;
        QSet<qint64> seen;
        qint64 read = 0;
        for (int page = 1; page <= kMaxNoticePages; ++page) {
            const QString path = QStringLiteral("/user/notice/fetch?current=") + QString::number(page);
            const Json answer = co_await m_http->getRequest(path);
            const Json data = answer.value("data", Json());
            const QList<NoticeModel> batch
                = m_xboard ? readPage<NoticeModel>(data) : readListOrEmpty<NoticeModel>(data);
            read += batch.size();
            // A notice published between two requests moves the older ones a
            // place on: one already read on an earlier page is not taken again.
            bool fresh = false;
            for (const NoticeModel& notice : batch) {
                if (notices.size() == kMaxNotices)
                    break;
                if (seen.contains(notice.id))
                    continue;
                notices.append(notice);
                fresh = true;
            }
            for (const NoticeModel& notice : batch)
                seen.insert(notice.id);
            // A page with nothing new is a panel that ignores the page number.
            const std::optional<qint64> total = noticeTotal(answer);
            if (batch.size() < kNoticePageSize || !fresh || notices.size() == kMaxNotices || (total && read >= *total))
                break;
        }
        co_return notices;
    };
    co_return co_await guarded<QList<NoticeModel>>(
        m_xboard ? QStringLiteral("获取公告列表失败: ") : QStringLiteral("V2Board 获取公告列表失败: "), operation);
}

QCoro::Task<QList<NoticeModel>> NoticeAdapter::getNotices()
{
    co_return co_await m_client->fetchNotices();
}

} // namespace kestivo::boardsdk
