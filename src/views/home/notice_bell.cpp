/*
 * Refreshes the notices through the store, then turns the state that leaves behind into one
 * reaction: the visible notices in a dialog, or a short message. The two optional callbacks in the
 * deps replace the shared dialog and the shared message.
 */
#include "views/home/notice_bell.h"

#include "account/providers/notice_notifier.h"
#include "l10n/app_localizations.h"
#include "ui/dialog_service.h"
#include "views/home/notice_dialog_model.h"

namespace kestivo {

// The deps are taken by value so that they stay in the coroutine frame across both awaits; the
// toast lambda refers to them there. A reference parameter could dangle once the caller's
// expression has ended.
QCoro::Task<> ringNoticeBell(NoticeBellDeps deps)
{
    co_await deps.store->fetchNotices();
    const account::NoticeState& state = deps.store->state();
    const auto toast = [&deps](const QString& key) {
        const QString text = appLocalizations().text(key);
        if (deps.toast)
            deps.toast(text);
        else
            DialogService::showNotifier(text);
    };
    switch (account::resolveNoticeBell(state)) {
    case account::NoticeBellOutcome::show: {
        QList<account::DomainNotice> visible;
        for (const auto& notice : state.notices) {
            if (notice.isVisible)
                visible.append(notice);
        }
        // Each task is made before its await: g++ 12 mishandles temporaries
        // that own something inside an await expression.
        if (deps.open) {
            auto shown = deps.open(std::move(visible));
            co_await shown;
        } else {
            NoticeDialogOptions options;
            options.onPageChanged = [](int) {};
            auto shown = showNoticeDialog(deps.store, std::move(visible), std::move(options));
            co_await shown;
        }
        break;
    }
    case account::NoticeBellOutcome::empty:
        toast(QStringLiteral("noAnnouncements"));
        break;
    case account::NoticeBellOutcome::failed:
        toast(QStringLiteral("noticeLoadFailedRetry"));
        break;
    }
}

} // namespace kestivo
