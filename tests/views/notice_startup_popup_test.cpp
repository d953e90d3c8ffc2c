/*
 * Runs the start-up notice pop-up over a real notice store, both on one manual clock, with the
 * store's date fixed. The `open` callback records the ids and then waits on closeDialog, so a test
 * decides how long a dialog stays up. Fetches after the first are made by the test itself, to
 * offer the pop-up a changed list.
 */
#include "account/providers/notice_notifier.h"
#include "support/async_test.h"
#include "support/manual_scheduler.h"
#include "views/home/notice_startup_popup.h"
#include "views/notice_panel_fixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

using namespace std::chrono_literals;
using account::DomainNotice;
using account::NoticeNotifier;

struct PopupFixture : ::testing::Test {
    QTemporaryDir dir;
    ManualScheduler clock;
    NoticePanelDouble panel { { panelNotice(1), panelNotice(2) } };
    bool signedIn = true;
    QList<QList<qint64>> shown;
    std::shared_ptr<Completer<bool>> closeDialog;

    // Declared after `dir`, `clock` and `panel`, which the lambda uses while the fixture is being
    // built.
    std::shared_ptr<NoticeNotifier> store = [this] {
        return panel.store(KeyValueStore::open(dir.filePath(QStringLiteral("prefs.json"))), clock,
                           [] { return QDate(2025, 3, 7); });
    }();

    std::unique_ptr<NoticeStartupPopup> makePopup()
    {
        NoticeStartupPopup::Deps deps {
            .store = store,
            .scheduler = &clock,
            .signedIn = [this] { return signedIn; },
            .open = [this](QList<DomainNotice> notices) -> QCoro::Task<> {
                QList<qint64> ids;
                for (const auto& n : notices)
                    ids.append(n.id);
                shown.append(ids);
                closeDialog = Completer<bool>::create();
                // The coroutine waits on its own copy, since closeDialog is replaced at the next
                // opening.
                auto gate = closeDialog;
                co_await gate->future();
            },
        };
        return std::make_unique<NoticeStartupPopup>(std::move(deps));
    }
};

TEST_F(PopupFixture, FetchesAfterThreeSecondsAndPopsEachNoticeOncePerRun)
{
    auto popup = makePopup();
    clock.advance(2900ms);
    EXPECT_EQ(panel.requests, 0);
    // 2900 ms and 100 ms make exactly the three seconds.
    clock.advance(100ms);
    ASSERT_TRUE(waitUntil([&] { return shown.size() == 1; }));
    EXPECT_EQ(shown[0], QList<qint64>({ 1, 2 }));
    EXPECT_TRUE(popup->showing());

    // while it shows, a new notice waits; after it closes, only the new one pops
    panel.answer.append(panelNotice(3));
    await(store->fetchNotices(true));
    EXPECT_EQ(shown.size(), 1);
    closeDialog->complete(true);
    ASSERT_TRUE(waitUntil([&] { return !popup->showing(); }));
    // Notices 1 and 2 are in this answer too, but they have popped already, so 3 is the only one
    // left.
    await(store->fetchNotices(true));
    ASSERT_TRUE(waitUntil([&] { return shown.size() == 2; }));
    EXPECT_EQ(shown[1], QList<qint64>({ 3 }));
    closeDialog->complete(true);

    // silenced for the day: nothing more pops
    ASSERT_TRUE(waitUntil([&] { return !popup->showing(); }));
    await(store->suppressAutoPopupForToday());
    panel.answer.append(panelNotice(4));
    await(store->fetchNotices(true));
    EXPECT_EQ(shown.size(), 2);
}

TEST_F(PopupFixture, NoFetchWithoutASignedInUser)
{
    signedIn = false;
    auto popup = makePopup();
    // Well past the three seconds, so a fetch would have been counted by now.
    clock.advance(5s);
    EXPECT_EQ(panel.requests, 0);
    EXPECT_TRUE(shown.isEmpty());
}

} // namespace
} // namespace kestivo::test
