/*
 * Checks the notice notifier over a fake panel, a preferences file in a temporary directory, a
 * manual clock and a fixed day. Fetches go through the panel, whose gate can hold a request open
 * while a test adds callers, rebuilds the notifier or destroys it. Dismissals go through the
 * preferences, so a second notifier made from the same fixture stands for a restarted program. The
 * free helpers for the bell and the popup are tested on the states and lists they take.
 */
#include "account/providers/notice_notifier.h"
#include "support/async_test.h"
#include "support/manual_scheduler.h"
#include "support/qt_printers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;
using namespace std::chrono_literals;

namespace {

// The times are in seconds since the epoch, the unit the panel model carries; the domain notice is
// later compared in microseconds.
boardsdk::NoticeModel model(qint64 id, bool show = true)
{
    boardsdk::NoticeModel m;
    m.id = id;
    m.title = QStringLiteral("公告 %1").arg(id);
    m.content = QStringLiteral("<p>body</p>");
    m.show = show;
    m.createdAt = 1700000000;
    m.updatedAt = 1700000100;
    return m;
}

// A panel whose answers the test decides: each request takes the next
// prepared answer, or waits on a gate the test opens.
struct FakePanel {
    int requests = 0;
    QList<boardsdk::NoticeModel> answer;
    bool fail = false;
    std::shared_ptr<Completer<bool>> gate;

    QCoro::Task<QList<boardsdk::NoticeModel>> fetch()
    {
        ++requests;
        // The local copy keeps the awaited gate alive and fixed for this request, even if the test
        // puts a new gate in the panel meanwhile.
        const auto waitOn = gate;
        if (waitOn)
            co_await waitOn->future();
        // Failure flag and answer are read after the gate opens, so a held request sees their
        // values at that moment, not those at its start. The same answer is served until the test
        // replaces it.
        if (fail)
            throw std::runtime_error("connection refused");
        co_return QList<boardsdk::NoticeModel>(answer);
    }
};

struct NoticeFixture : ::testing::Test {
    QTemporaryDir dir;
    // Declared after the directory because its path comes from there. Members are destroyed in
    // reverse order, so the fixture lets go of the store before the directory is removed.
    std::shared_ptr<KeyValueStore> prefs = KeyValueStore::open(dir.filePath(QStringLiteral("prefs.json")));
    test::ManualScheduler clock;
    QDate day { 2025, 3, 7 };
    FakePanel panel;

    // Each call builds a new notifier over the same preferences, panel and clock. The callbacks
    // refer to the fixture, which therefore has to outlive the notifier.
    std::unique_ptr<NoticeNotifier> make()
    {
        NoticeNotifier::Deps deps {
            .fetch = [this] { return panel.fetch(); },
            .store = [this] { return prefs; },
            .scheduler = &clock,
            .today = [this] { return day; },
        };
        return std::make_unique<NoticeNotifier>(std::move(deps));
    }
};

} // namespace

TEST_F(NoticeFixture, ReusesARecentNonEmptyListAndRefetchesOtherwise)
{
    auto store = make();
    await(store->fetchNotices());
    EXPECT_EQ(panel.requests, 1);
    EXPECT_TRUE(store->state().notices.isEmpty());
    await(store->fetchNotices()); // an empty list is always fetched again
    EXPECT_EQ(panel.requests, 2);

    panel.answer = { model(1), model(2, false) };
    await(store->fetchNotices());
    EXPECT_EQ(panel.requests, 3);
    ASSERT_EQ(store->state().notices.size(), 2);
    EXPECT_EQ(store->state().notices[0].title, QStringLiteral("公告 1"));
    EXPECT_EQ(store->state().notices[0].createdAt.microsecondsSinceEpoch(), 1700000000LL * 1'000'000);
    // Four minutes after a successful non-empty fetch the list is reused, and the forced call goes
    // out regardless. Five minutes after that forced fetch, a plain call asks the panel again.
    clock.advance(4min);
    await(store->fetchNotices());
    EXPECT_EQ(panel.requests, 3);
    await(store->fetchNotices(true));
    EXPECT_EQ(panel.requests, 4);
    clock.advance(5min);
    await(store->fetchNotices());
    EXPECT_EQ(panel.requests, 5);
}

TEST_F(NoticeFixture, CallersDuringAFetchJoinIt)
{
    auto store = make();
    panel.answer = { model(1) };
    panel.gate = Completer<bool>::create();
    auto first = store->fetchNotices();
    // Forcing does not start a second request while one is running: the call joins it, which is
    // why the panel counts one request at the end.
    auto second = store->fetchNotices(true);
    EXPECT_TRUE(store->state().isLoading);
    bool secondDone = false;
    // The watcher is already waiting on the second call when the gate opens, so the test shows
    // that a joined caller is woken. The lambda needs a name that lives on, because its coroutine
    // uses the captures after suspending.
    auto watchSecond = [&]() -> QCoro::Task<> {
        co_await std::move(second);
        secondDone = true;
    };
    auto watcher = watchSecond();
    panel.gate->complete(true);
    await(std::move(first));
    await(std::move(watcher));
    EXPECT_TRUE(secondDone);
    EXPECT_EQ(panel.requests, 1);
    EXPECT_FALSE(store->state().isLoading);
    EXPECT_EQ(store->state().notices.size(), 1);
}

TEST_F(NoticeFixture, RefreshByAge)
{
    auto store = make();
    panel.fail = true;
    await(store->refreshIfOlderThan());
    await(store->refreshIfOlderThan()); // no success yet: forced again
    EXPECT_EQ(panel.requests, 2);
    panel.fail = false;
    panel.answer = { model(1) };
    await(store->refreshIfOlderThan());
    EXPECT_EQ(panel.requests, 3);
    // At 59 minutes the notices are kept and at 60 they are fetched. A plain fetch would already
    // have gone out here, as its own limit is reached at five minutes.
    clock.advance(59min);
    await(store->refreshIfOlderThan());
    EXPECT_EQ(panel.requests, 3);
    clock.advance(1min);
    await(store->refreshIfOlderThan());
    EXPECT_EQ(panel.requests, 4);
}

TEST_F(NoticeFixture, AFailedFetchKeepsTheOldNoticesAndTheBellFollows)
{
    auto store = make();
    EXPECT_EQ(resolveNoticeBell(store->state()), NoticeBellOutcome::empty);
    panel.answer = { model(1), model(2, false) };
    await(store->fetchNotices());
    panel.fail = true;
    await(store->fetchNotices(true));
    EXPECT_EQ(store->state().notices.size(), 2);
    ASSERT_TRUE(store->state().error.has_value());
    EXPECT_FALSE(store->state().error->isEmpty());
    // Old notices win over the error: the bell still opens while there is something to show, and
    // notice 1 is visible.
    EXPECT_EQ(resolveNoticeBell(store->state()), NoticeBellOutcome::show);
    // a banner dismissal does not hide a notice from the bell
    await(store->dismissBanner(1));
    EXPECT_EQ(resolveNoticeBell(store->state()), NoticeBellOutcome::show);

    // A new notifier has no earlier notices to fall back on. The same failing panel now gives an
    // error with an empty list, which the bell reports as failed.
    auto fresh = make();
    await(fresh->fetchNotices());
    EXPECT_EQ(resolveNoticeBell(fresh->state()), NoticeBellOutcome::failed);
}

TEST_F(NoticeFixture, ChoicesFilterTheViewsAndPersistUntilSignOut)
{
    prefs->setString(NoticeNotifier::kBannerDismissedKey, QString()); // wrong shape: skipped
    auto store = make();
    panel.answer = { model(1), model(2), model(3, false) };
    await(store->fetchNotices());
    EXPECT_EQ(store->state().visibleForBanner().size(), 2);
    EXPECT_TRUE(store->state().shouldAutoPopup(day));

    await(store->dismissBanner(1));
    await(store->dismissPopupForever(2));
    await(store->suppressAutoPopupForToday());
    EXPECT_EQ(store->state().visibleForBanner().size(), 1);
    EXPECT_EQ(store->state().visibleForBanner()[0].id, 2);
    // The two dismissals are kept apart: notice 1 is gone from the banner but leads the popup, and
    // notice 2 is the reverse. Notice 3 is hidden by the panel and appears in neither.
    EXPECT_EQ(store->state().visibleForPopup()[0].id, 1);
    EXPECT_FALSE(store->state().shouldAutoPopup(day));
    // The suppression is stored as a date and holds for that day, so nothing has to be reset for
    // the popup to return on the next one.
    EXPECT_TRUE(store->state().shouldAutoPopup(day.addDays(1)));
    EXPECT_EQ(prefs->getString(NoticeNotifier::kSuppressedDateKey), QStringLiteral("2025-03-07"));

    auto restarted = make();
    // No fetch has run on this notifier, so the choices must have been read from the preferences
    // when it was built.
    EXPECT_EQ(restarted->state().bannerDismissedIds, QList<qint64>({ 1 }));
    EXPECT_EQ(restarted->state().popupDismissedIds, QList<qint64>({ 2 }));
    EXPECT_EQ(restarted->state().suppressedAutoPopupDate, QStringLiteral("2025-03-07"));

    // The stored choices are removed before the rebuild, because a rebuild that still found them
    // would load them again and not end in the default state.
    await(restarted->clearNoticeUserStateOnLogout());
    restarted->rebuild();
    EXPECT_EQ(restarted->state(), NoticeState {});
    EXPECT_FALSE(prefs->containsKey(NoticeNotifier::kPopupDismissedKey));
}

TEST_F(NoticeFixture, StoredIdsThatAreNotNumbersAreSkipped)
{
    await(prefs->writeStringList(NoticeNotifier::kBannerDismissedKey,
                                 { QStringLiteral("12"), QStringLiteral("abc"), QStringLiteral("7") }));
    auto store = make();
    // The unreadable entry is dropped alone, and the rest keep their stored order, 12 before 7.
    EXPECT_EQ(store->state().bannerDismissedIds, QList<qint64>({ 12, 7 }));
}

TEST_F(NoticeFixture, AFetchStartedBeforeARebuildChangesNothing)
{
    auto store = make();
    panel.answer = { model(1) };
    panel.gate = Completer<bool>::create();
    auto fetch = store->fetchNotices();
    store->rebuild();
    panel.gate->complete(true);
    await(std::move(fetch));
    // The panel did answer with one notice, but the request belongs to the state before the
    // rebuild, so neither its result nor its loading flag may show up in the new one.
    EXPECT_TRUE(store->state().notices.isEmpty());
    EXPECT_FALSE(store->state().isLoading);

    // and one outliving its store finds it gone
    panel.gate = Completer<bool>::create();
    auto late = store->fetchNotices();
    // The store is destroyed while its fetch is suspended at the gate. Opening the gate resumes
    // that coroutine, which must not touch the store any more.
    store.reset();
    panel.gate->complete(true);
    await(std::move(late));
}

TEST(NoticeHelpers, PopupCandidatesAndBellGuard)
{
    QList<DomainNotice> list(3);
    list[0].id = 5;
    list[1].id = 6;
    list[2].id = 7;
    const auto left = unpoppedNotices(list, { 6 });
    ASSERT_EQ(left.size(), 2);
    EXPECT_EQ(left[0].id, 5);
    EXPECT_EQ(left[1].id, 7);

    NoticeBellGuard guard;
    auto gate = Completer<bool>::create();
    auto action = [gate]() -> QCoro::Task<> { co_await gate->future(); };
    auto first = guard.run(action);
    // The first run is still held by the gate, so the guard turns this one away with false and
    // does not queue it.
    EXPECT_FALSE(await(guard.run(action)));
    gate->complete(true);
    EXPECT_TRUE(await(std::move(first)));
    auto failing = []() -> QCoro::Task<> {
        throw std::runtime_error("x");
        // Never reached, but it makes the lambda a coroutine, so the exception travels in the task
        // and is not thrown by the call itself.
        co_return;
    };
    EXPECT_THROW(await(guard.run(failing)), std::runtime_error);
    // A run is accepted again after the failing one, which shows that the guard is released when
    // an action throws.
    EXPECT_TRUE(await(guard.run([]() -> QCoro::Task<> { co_return; })));
}

TEST_F(NoticeFixture, AHugeListKeepsTheFirstNoticesOnly)
{
    // Every notice is rendered for the banner and the dialog: a panel that
    // sends a hundred thousand would freeze the window.
    for (qint64 id = 1; id <= 5000; ++id)
        panel.answer.append(model(id));
    auto store = make();
    await(store->fetchNotices());
    ASSERT_EQ(store->state().notices.size(), NoticeNotifier::kMaxNotices);
    EXPECT_EQ(store->state().notices.first().id, 1);
    // Ids count up from 1, so the last id equals the limit when the list was cut at its end.
    EXPECT_EQ(store->state().notices.last().id, NoticeNotifier::kMaxNotices);
}
