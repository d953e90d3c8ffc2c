/*
 * Holds the service's notices and the user's dismissals in one reactive state record, and copies
 * the dismissals to the key-value store. fetchNotices starts a detached doFetch and waits on a
 * shared completer, which later callers join while loading lasts. A dismissal changes the record
 * first and is saved afterwards, so it takes effect even when saving fails. rebuild starts over
 * from the stored choices and moves a generation counter that makes a fetch still running drop its
 * result. On logout the stored choices must be removed before rebuild, or it would load them
 * again.
 */
#include "account/providers/notice_notifier.h"

#include "account/providers/account_data_providers.h"
#include "common/async/detached_task.h"
#include "common/humanize_error.h"

#include <QSet>

#include <limits>

namespace kestivo::account {

// These names address choices already saved on the user's device; with a changed name the old
// choices would no longer be found.
const QString NoticeNotifier::kBannerDismissedKey = QStringLiteral("xboard_dismissed_notice_ids");
const QString NoticeNotifier::kPopupDismissedKey = QStringLiteral("xboard_popup_dismissed_notice_ids");
const QString NoticeNotifier::kSuppressedDateKey = QStringLiteral("xboard_notice_autopopup_suppressed_date");

namespace {

constexpr auto kReuseWindow = std::chrono::minutes(5);
constexpr auto kStaleAfter = std::chrono::hours(1);

QList<DomainNotice> visibleExcept(const QList<DomainNotice>& notices, const QList<qint64>& dismissed)
{
    QList<DomainNotice> out;
    for (const auto& notice : notices) {
        if (notice.isVisible && !dismissed.contains(notice.id))
            out.append(notice);
    }
    return out;
}

// The limit is 9223372036854 seconds, the largest count whose product with 1'000'000 still fits in
// qint64; the clamp must come before the multiplication.
DateTime fromUnixSeconds(qint64 seconds)
{
    // A hostile panel may send any number; keep the product in range.
    constexpr qint64 limit = std::numeric_limits<qint64>::max() / 1'000'000;
    return DateTime::fromMicrosecondsSinceEpoch(std::clamp(seconds, -limit, limit) * 1'000'000, false);
}

// Skips texts that are not decimal numbers and repeated ids: "7", "x", "7", "12" gives 7, 12. A
// missing list gives an empty one.
QList<qint64> parseIds(const std::optional<QStringList>& texts)
{
    QList<qint64> ids;
    for (const QString& text : texts.value_or(QStringList())) {
        bool ok = false;
        const qint64 id = text.toLongLong(&ok, 10);
        if (ok && !ids.contains(id))
            ids.append(id);
    }
    return ids;
}

QStringList idTexts(const QList<qint64>& ids)
{
    QStringList texts;
    for (qint64 id : ids)
        texts.append(QString::number(id));
    return texts;
}

// Invalidating first forces a new request even when somebody else holds the provider. The local
// handle keeps it alive until the answer arrives.
QCoro::Task<QList<boardsdk::NoticeModel>> readPanelNotices(HolderContainer* container)
{
    auto read = container->use(getNoticesProvider);
    read->invalidate();
    co_return co_await read->future();
}

} // namespace

QList<DomainNotice> NoticeState::visibleForBanner() const
{
    return visibleExcept(notices, bannerDismissedIds);
}

QList<DomainNotice> NoticeState::visibleForPopup() const
{
    return visibleExcept(notices, popupDismissedIds);
}

// Silencing ends by itself: the stored day is compared with today's text, so it no longer matches
// on the next day. With no stored day the comparison is unequal and the pop-up may show.
bool NoticeState::shouldAutoPopup(const QDate& today) const
{
    return !visibleForPopup().isEmpty() && suppressedAutoPopupDate != noticeDayString(today);
}

// Dismissed notices still count here, so the bell can reopen what the banner hides. Notices kept
// from an earlier fetch win over the error of a later one.
NoticeBellOutcome resolveNoticeBell(const NoticeState& state)
{
    for (const auto& notice : state.notices) {
        if (notice.isVisible)
            return NoticeBellOutcome::show;
    }
    return state.error ? NoticeBellOutcome::failed : NoticeBellOutcome::empty;
}

QList<DomainNotice> unpoppedNotices(const QList<DomainNotice>& notices, const QSet<qint64>& popped)
{
    QList<DomainNotice> out;
    for (const auto& notice : notices) {
        if (!popped.contains(notice.id))
            out.append(notice);
    }
    return out;
}

DomainNotice mapNotice(const boardsdk::NoticeModel& model)
{
    DomainNotice notice;
    notice.id = model.id;
    notice.title = model.title;
    notice.content = model.content;
    // A missing and an empty image address are treated alike, so no blank entry reaches the image
    // list.
    if (model.imgUrl && !model.imgUrl->isEmpty())
        notice.imageUrls = QStringList { *model.imgUrl };
    notice.tags = model.tags.value_or(QStringList());
    notice.isVisible = model.show;
    notice.createdAt = fromUnixSeconds(model.createdAt);
    notice.updatedAt = fromUnixSeconds(model.updatedAt);
    return notice;
}

// Month and day are padded to two digits, so month 3, day 7 ends in "-03-07". The text is stored
// and compared for equality, so a changed format would no longer match a saved day.
QString noticeDayString(const QDate& day)
{
    return QStringLiteral("%1-%2-%3")
        .arg(day.year())
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

// The flag is set before the first suspension, so a second call made while the action waits
// returns false. It is cleared on failure too; otherwise one failed action would block the bell
// for good. The guard must outlive the action, as it is written to afterwards.
QCoro::Task<bool> NoticeBellGuard::run(std::function<QCoro::Task<>()> action)
{
    if (m_running)
        co_return false;
    m_running = true;
    try {
        co_await action();
    } catch (...) {
        m_running = false;
        throw;
    }
    m_running = false;
    co_return true;
}

NoticeNotifier::NoticeNotifier(Deps deps)
    : m_deps(std::move(deps))
{
    rebuild();
}

// Changes a copy and publishes it in one step, so observers see no half-changed record.
void NoticeNotifier::update(const std::function<void(NoticeState&)>& change)
{
    NoticeState next = m_state->get();
    // Every change but a failed fetch clears the previous error.
    next.error.reset();
    change(next);
    m_state->set(std::move(next));
}

// The blank state is set before the stored choices are laid over it. Callers waiting on the
// dropped completer hold their own pointer and are released when the old doFetch ends.
void NoticeNotifier::rebuild()
{
    ++m_generation;
    m_lastFetchAt.reset();
    m_inflight.reset();
    m_state->set(NoticeState {});
    loadPersistedState();
}

void NoticeNotifier::loadPersistedState()
{
    // The stored choices are read synchronously from the in-memory store; a
    // store that cannot be opened or holds damaged values changes nothing.
    try {
        const auto store = m_deps.store();
        if (!store)
            return;
        // All three values are read before the record is touched, so an exception while reading
        // leaves no partial result.
        const QList<qint64> banner = parseIds(store->getStringList(kBannerDismissedKey));
        const QList<qint64> popup = parseIds(store->getStringList(kPopupDismissedKey));
        const std::optional<QString> date = store->getString(kSuppressedDateKey);
        update([&](NoticeState& s) {
            s.bannerDismissedIds = banner;
            s.popupDismissedIds = popup;
            if (date)
                s.suppressedAutoPopupDate = date;
        });
    } catch (const std::exception&) { }
}

QCoro::Task<> NoticeNotifier::fetchNotices(bool forceRefresh)
{
    // A forced call also just joins the running fetch. The local pointer keeps the completer
    // alive, because doFetch drops the member before completing it.
    if (state().isLoading) {
        if (auto running = m_inflight)
            co_await running->future();
        co_return;
    }
    // At 4 min 59 s the list is kept; at exactly 5 min it is fetched again.
    if (!forceRefresh && !state().notices.isEmpty() && m_lastFetchAt
        && m_deps.scheduler->now() - *m_lastFetchAt < kReuseWindow)
        co_return;
    // The loading flag and m_inflight are both set before the task starts, as it may run at once:
    // other callers can then join, and doFetch finds its own completer to clear.
    update([](NoticeState& s) { s.isLoading = true; });
    auto done = Completer<bool>::create();
    m_inflight = done;
    detachTask(doFetch(done));
    co_await done->future();
}

// Every way out completes done, or the callers waiting in fetchNotices would hang. They ignore the
// value, and learn of a failure from the state.
QCoro::Task<> NoticeNotifier::doFetch(std::shared_ptr<Completer<bool>> done)
{
    const quint64 generation = m_generation;
    std::optional<QList<DomainNotice>> mapped;
    std::optional<QString> failure;
    try {
        const QList<boardsdk::NoticeModel> models = co_await carryFlow(m_owner, m_deps.fetch());
        QList<DomainNotice> notices;
        for (const auto& model : models) {
            // Hidden notices count towards the cap as well, since visibility is applied later by
            // the views.
            if (notices.size() == kMaxNotices)
                break;
            notices.append(mapNotice(model));
        }
        mapped = std::move(notices);
    } catch (const OwnerGone&) {
        // The store went meanwhile: its waiters end with nothing new.
        done->complete(false);
        throw;
    } catch (const std::exception& e) {
        failure = humanizeError(e);
    } catch (...) {
        failure = humanizeError(std::current_exception());
    }
    // A store rebuilt meanwhile never takes a late result.
    if (generation != m_generation) {
        done->complete(false);
        co_return;
    }
    if (mapped) {
        // Moved only on success, so after a failure the age checks still go by the last good list.
        m_lastFetchAt = m_deps.scheduler->now();
        // Works on the current record, not one taken before the await, so a dismissal made during
        // the fetch is kept.
        update([&](NoticeState& s) {
            s.notices = std::move(*mapped);
            s.isLoading = false;
        });
    } else {
        // The earlier notices and choices stay in place beside the new error.
        NoticeState next = state();
        next.isLoading = false;
        next.error = failure;
        m_state->set(std::move(next));
    }
    // Dropped before completing, so a waiter that resumes and fetches again does not meet the
    // finished completer.
    if (m_inflight == done)
        m_inflight.reset();
    done->complete(true);
}

// Exactly one hour counts as old. The fetch is forced, so the reuse window cannot skip it.
QCoro::Task<> NoticeNotifier::refreshIfOlderThan()
{
    if (m_lastFetchAt && m_deps.scheduler->now() - *m_lastFetchAt < kStaleAfter)
        co_return;
    co_await fetchNotices(true);
}

// Key and ids are taken by value because the write may suspend after the caller's variables are
// gone.
QCoro::Task<> NoticeNotifier::storeIds(QString key, QList<qint64> ids)
{
    // Saving a choice is best effort: it holds in memory for this run.
    try {
        if (const auto store = m_deps.store())
            co_await store->writeStringList(key, idTexts(ids));
    } catch (const std::exception&) { }
}

// The whole list is written each time, not just the new id. Dismissing the same id twice leaves
// the list unchanged.
QCoro::Task<> NoticeNotifier::dismissBanner(qint64 id)
{
    QList<qint64> ids = state().bannerDismissedIds;
    if (!ids.contains(id))
        ids.append(id);
    update([&](NoticeState& s) { s.bannerDismissedIds = ids; });
    co_await storeIds(kBannerDismissedKey, ids);
}

// Separate from the banner's list: a notice closed here can still appear in the banner.
QCoro::Task<> NoticeNotifier::dismissPopupForever(qint64 id)
{
    QList<qint64> ids = state().popupDismissedIds;
    if (!ids.contains(id))
        ids.append(id);
    update([&](NoticeState& s) { s.popupDismissedIds = ids; });
    co_await storeIds(kPopupDismissedKey, ids);
}

QCoro::Task<> NoticeNotifier::suppressAutoPopupForToday()
{
    // Read once, so memory and store get the same day even if midnight passes during the write.
    const QString day = noticeDayString(m_deps.today());
    update([&](NoticeState& s) { s.suppressedAutoPopupDate = day; });
    try {
        if (const auto store = m_deps.store())
            co_await store->writeString(kSuppressedDateKey, day);
    } catch (const std::exception&) { }
}

// Unlike the other writes, this one throws when the store is missing. The keys go one after
// another, so a failure leaves the later ones stored.
QCoro::Task<> NoticeNotifier::clearNoticeUserStateOnLogout()
{
    const auto store = m_deps.store();
    if (!store)
        throw std::runtime_error("the preferences cannot be opened");
    for (const QString& key : { kBannerDismissedKey, kPopupDismissedKey, kSuppressedDateKey })
        co_await store->writeRemoval(key);
}

const Provider<NoticeNotifier> noticeProvider { "noticeProvider", [](HolderContainer& c) {
                                                   HolderContainer* container = &c;
                                                   // The container is passed on as a plain pointer and
                                                   // must outlive any read in progress. The scheduler
                                                   // and the day keep their defaults.
                                                   NoticeNotifier::Deps deps {
                                                       .fetch = [container] { return readPanelNotices(container); },
                                                       .store = [] { return KeyValueStore::shared(); },
                                                   };
                                                   return std::make_shared<NoticeNotifier>(std::move(deps));
                                               } };

} // namespace kestivo::account
