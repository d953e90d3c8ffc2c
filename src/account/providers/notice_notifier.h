#pragma once

// The service's notices for the signed-in user and the user's choices about
// them: notices closed in the home banner, notices never to pop up again, and
// the local day on which the automatic pop-up was silenced. The banner, the
// bell and the start-up pop-up read the filtered views of one state record.
// One store per process; sign-out clears the stored choices and rebuilds it.

#include "account/models/domain_notice.h"
#include "boardsdk/notice_api.h"
#include "common/async/completer.h"
#include "common/async/owner_token.h"
#include "common/async/scheduler.h"
#include "common/holder_container.h"
#include "common/reactive.h"
#include "common/required.h"
#include "common/storage/key_value_store.h"

#include <QDate>
#include <QList>

#include <functional>
#include <optional>

namespace kestivo::account {

struct NoticeState {
    QList<DomainNotice> notices;
    bool isLoading = false;
    /// The humanised message of the last failed fetch.
    std::optional<QString> error;
    /// Ordered, without repeats.
    QList<qint64> bannerDismissedIds;
    QList<qint64> popupDismissedIds;
    /// "yyyy-MM-dd" of the local day the automatic pop-up was silenced.
    std::optional<QString> suppressedAutoPopupDate;

    KESTIVO_VALUE_RECORD(NoticeState, KESTIVO_FIELD(notices), KESTIVO_FIELD(isLoading), KESTIVO_FIELD(error),
                         KESTIVO_FIELD(bannerDismissedIds), KESTIVO_FIELD(popupDismissedIds),
                         KESTIVO_FIELD(suppressedAutoPopupDate))

    QList<DomainNotice> visibleForBanner() const;
    QList<DomainNotice> visibleForPopup() const;
    bool shouldAutoPopup(const QDate& today) const;
};

enum class NoticeBellOutcome { show, empty, failed };

/// What the bell does with this state: show the visible notices, say there
/// are none, or say they failed to load.
NoticeBellOutcome resolveNoticeBell(const NoticeState& state);

/// The notices whose id is not in the set, order kept.
QList<DomainNotice> unpoppedNotices(const QList<DomainNotice>& notices, const QSet<qint64>& popped);

DomainNotice mapNotice(const boardsdk::NoticeModel& model);

/// "yyyy-MM-dd".
QString noticeDayString(const QDate& day);

/// Runs the bell's action unless one is already running.
class NoticeBellGuard {
public:
    /// false when an action was running and this one was not started.
    QCoro::Task<bool> run(std::function<QCoro::Task<>()> action);

private:
    bool m_running = false;
};

class NoticeNotifier {
public:
    struct Deps {
        /// A fresh read of the panel's notice list (no cached answer).
        Required<QCoro::Task<QList<boardsdk::NoticeModel>>()> fetch;
        /// The key-value preferences; null when they cannot be opened.
        Required<std::shared_ptr<KeyValueStore>()> store;
        Scheduler* scheduler = &Scheduler::system();
        // optional: the system's local date unless replaced (tests fix the day)
        std::function<QDate()> today = [] { return QDate::currentDate(); };
    };

    explicit NoticeNotifier(Deps deps);

    const NoticeState& state() const { return m_state->get(); }
    std::shared_ptr<reactive::Source<NoticeState>> node() const { return m_state; }
    QDate today() const { return m_deps.today(); }

    /// Loads the notices. Callers during a fetch join it; without force, a
    /// list fetched less than 5 minutes ago is kept (an empty one never is).
    /// Never fails.
    QCoro::Task<> fetchNotices(bool forceRefresh = false);
    /// Forced fetch when the last successful one is an hour old or there was none.
    QCoro::Task<> refreshIfOlderThan();
    QCoro::Task<> dismissBanner(qint64 id);
    QCoro::Task<> dismissPopupForever(qint64 id);
    QCoro::Task<> suppressAutoPopupForToday();
    /// Removes the stored choices; the state in memory stays until rebuild().
    /// Failures reach the caller.
    QCoro::Task<> clearNoticeUserStateOnLogout();
    /// A new incarnation: the initial state, the stored choices reloaded, and
    /// the result of any fetch still running dropped.
    void rebuild();

    /// The most notices a fetch keeps (the panel's first ones): each is
    /// rendered for the banner and the dialog.
    static constexpr qsizetype kMaxNotices = 100;

    static const QString kBannerDismissedKey;
    static const QString kPopupDismissedKey;
    static const QString kSuppressedDateKey;

private:
    QCoro::Task<> doFetch(std::shared_ptr<Completer<bool>> done);
    void loadPersistedState();
    void update(const std::function<void(NoticeState&)>& change);
    QCoro::Task<> storeIds(QString key, QList<qint64> ids);

    Deps m_deps;
    std::shared_ptr<reactive::Source<NoticeState>> m_state = reactive::Source<NoticeState>::make();
    quint64 m_generation = 0;
    std::optional<Scheduler::TimePoint> m_lastFetchAt;
    std::shared_ptr<Completer<bool>> m_inflight;
    OwnerToken m_owner;
};

/// The one notice store, reading the panel through the account providers and
/// the process-wide preferences.
extern const Provider<NoticeNotifier> noticeProvider;

} // namespace kestivo::account
