#include "account/providers/notice_notifier.h"
#include "l10n/app_localizations.h"
#include "support/async_test.h"
#include "views/home/notice_bell.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace kestivo::test {
namespace {

using account::DomainNotice;
using account::NoticeNotifier;

boardsdk::NoticeModel notice(qint64 id, bool show)
{
    boardsdk::NoticeModel m;
    m.id = id;
    m.title = QStringLiteral("n%1").arg(id);
    m.content = QStringLiteral("c");
    m.show = show;
    return m;
}

struct NoticeBell : ::testing::Test {
    QTemporaryDir dir;
    std::shared_ptr<KeyValueStore> prefs = KeyValueStore::open(dir.filePath(QStringLiteral("prefs.json")));
    QList<boardsdk::NoticeModel> answer;
    bool failing = false;
    int requests = 0;
    QStringList toasts;
    QList<QList<qint64>> opened;

    std::shared_ptr<NoticeNotifier> store = [this] {
        NoticeNotifier::Deps deps;
        deps.fetch = [this]() -> QCoro::Task<QList<boardsdk::NoticeModel>> {
            ++requests;
            if (failing)
                throw std::runtime_error("panel unreachable");
            co_return QList<boardsdk::NoticeModel>(answer);
        };
        deps.store = [this] { return prefs; };
        return std::make_shared<NoticeNotifier>(std::move(deps));
    }();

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
    answer = { notice(1, true), notice(2, false), notice(3, true) };
    ring();
    EXPECT_EQ(opened, QList<QList<qint64>>({ { 1, 3 } }));
    EXPECT_TRUE(toasts.isEmpty());
    // A list just fetched is kept for the next ring.
    ring();
    EXPECT_EQ(requests, 1);

    // A banner dismissal does not hide a notice from the bell.
    await(store->dismissBanner(1));
    ring();
    EXPECT_EQ(opened.last(), QList<qint64>({ 1, 3 }));

    answer = { notice(4, false) };
    await(store->fetchNotices(true));
    opened.clear();
    ring();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(toasts, QStringList { appLocalizations().text(QStringLiteral("noAnnouncements")) });

    store->rebuild();
    failing = true;
    toasts.clear();
    ring();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(toasts, QStringList { appLocalizations().text(QStringLiteral("noticeLoadFailedRetry")) });
}

} // namespace
} // namespace kestivo::test
