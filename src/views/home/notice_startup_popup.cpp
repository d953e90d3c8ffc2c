/*
 * Opens notices by themselves: a delayed first fetch and later changes of the store's state lead
 * to consider(), which picks the notices not yet popped and starts show() as a detached task.
 * m_showing allows one dialog at a time.
 */
#include "views/home/notice_startup_popup.h"

#include "account/providers/notice_notifier.h"
#include "common/async/detached_task.h"
#include "common/log/common_print.h"
#include "views/home/notice_dialog_model.h"

namespace kestivo {

NoticeStartupPopup::NoticeStartupPopup(Deps deps)
    : m_deps(std::move(deps))
{
    if (!m_deps.open) {
        auto store = m_deps.store;
        m_deps.open = [store](QList<account::DomainNotice> notices) {
            NoticeDialogOptions options;
            options.showSuppressTodayFooter = true;
            return showNoticeDialog(store, std::move(notices), std::move(options));
        };
    }
    m_watch = reactive::watch(m_deps.store->node(), [this](const auto&, const auto&) { consider(); });
    m_firstFetch = m_deps.scheduler->callAfter(kFirstFetchDelay, [this] {
        if (m_deps.signedIn())
            detachTask(m_deps.store->fetchNotices());
    });
}

NoticeStartupPopup::~NoticeStartupPopup()
{
    // The delayed call captures this, so it must not fire after destruction.
    if (m_firstFetch)
        m_firstFetch->cancel();
}

void NoticeStartupPopup::consider()
{
    if (m_showing)
        return;
    const account::NoticeState& state = m_deps.store->state();
    if (!state.shouldAutoPopup(m_deps.store->today()))
        return;
    const QList<account::DomainNotice> candidates = account::unpoppedNotices(state.visibleForPopup(), m_popped);
    if (candidates.isEmpty())
        return;
    // The ids are recorded before the dialog opens, so a notice is not offered again in this run
    // even if opening fails.
    for (const auto& notice : candidates)
        m_popped.insert(notice.id);
    m_showing = true;
    detachTask(show(candidates));
}

QCoro::Task<> NoticeStartupPopup::show(QList<account::DomainNotice> notices)
{
    try {
        co_await carryFlow(m_owner, m_deps.open(std::move(notices)));
    } catch (const std::exception& e) {
        commonPrint().log(QStringLiteral("notice pop-up failed: ") + QString::fromUtf8(e.what()));
    }
    // Reached after an exception too; otherwise m_showing would block later pop-ups. Notices that
    // arrived meanwhile wait for the next state change.
    m_showing = false;
}

} // namespace kestivo
