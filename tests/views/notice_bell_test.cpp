/*
 * Rings the home page's notice bell against a real NoticeNotifier fed by a NoticePanelDouble, and
 * records either the ids handed to `open` or the texts handed to `toast`. One test takes the same
 * store through visible notices, a list with none visible and a failing panel. The store keeps its
 * list between rings, so the order of the steps matters.
 */
#include "account/providers/notice_notifier.h"
#include "l10n/app_localizations.h"
#include "support/async_test.h"
#include "views/home/notice_bell.h"
#include "views/notice_panel_fixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

using account::DomainNotice;
using account::NoticeNotifier;

struct NoticeBell : ::testing::Test {
    QTemporaryDir dir;
    NoticePanelDouble panel;
    // Declared after `dir` and `panel`: its initialiser uses both, and its fetch goes on reading
    // `panel`.
    std::shared_ptr<NoticeNotifier> store
        = panel.store(KeyValueStore::open(dir.filePath(QStringLiteral("prefs.json"))));
    QStringList toasts;
    QList<QList<qint64>> opened;

    void ring()
    {
        NoticeBellDeps deps;
        deps.store = store;
        deps.toast = [this](const QString& text) { toasts.append(text); };
        deps.open = [this](QList<DomainNotice> notices) -> QCoro::Task<> {
            QList<qint64> ids;
            for (const auto& n : notices)
                ids.append(n.id);
            opened.append(ids);
            co_return;
        };
        await(ringNoticeBell(std::move(deps)));
    }
};

TEST_F(NoticeBell, OpensTheVisibleNoticesOrSaysThereAreNoneOrThatTheyFailed)
{
    panel.answer = { panelNotice(1, true), panelNotice(2, false), panelNotice(3, true) };
    ring();
    EXPECT_EQ(opened, QList<QList<qint64>>({ { 1, 3 } }));
    EXPECT_TRUE(toasts.isEmpty());
    // A list just fetched is kept for the next ring.
    ring();
    EXPECT_EQ(panel.requests, 1);

    // A banner dismissal does not hide a notice from the bell.
    await(store->dismissBanner(1));
    ring();
    EXPECT_EQ(opened.last(), QList<qint64>({ 1, 3 }));

    panel.answer = { panelNotice(4, false) };
    // Forced, because the list kept from the first ring would otherwise still serve the next one.
    await(store->fetchNotices(true));
    opened.clear();
    ring();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(toasts, QStringList { appLocalizations().text(QStringLiteral("noAnnouncements")) });

    store->rebuild();
    panel.failing = true;
    toasts.clear();
    ring();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(toasts, QStringList { appLocalizations().text(QStringLiteral("noticeLoadFailedRetry")) });
}

} // namespace
} // namespace kestivo::test
