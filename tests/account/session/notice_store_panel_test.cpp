// The notice store over the real panel client and the stand-in panel.

#include "account/providers/notice_notifier.h"
#include "account/services/board_sdk_provider.h"
#include "panel_session_fixture.h"
#include "support/async_test.h"
#include "support/qt_printers.h"
#include "views/home/notice_content.h"

#include <QTemporaryDir>

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;

namespace {

// The shared key-value store is process-wide state. It is set to a file in this test's temporary
// directory and goes back to null in TearDown, so a later test cannot go on writing to a file from
// this one.
class NoticeStorePanelTest : public test::PanelSessionFixture {
protected:
    void SetUp() override
    {
        PanelSessionFixture::SetUp();
        KeyValueStore::setShared(KeyValueStore::open(prefsDir.filePath(QStringLiteral("prefs.json"))));
        configurePanel();
        // The inner await yields the panel client, the outer one the result of the sign-in.
        // configurePanel has to run first, because the client is built on the configuration it
        // reads.
        ASSERT_TRUE(await(await(BoardSdkProvider::instance().read())->loginWithCredentials(kEmail, kPassword)));
    }
    void TearDown() override
    {
        KeyValueStore::setShared(nullptr);
        PanelSessionFixture::TearDown();
    }
    QTemporaryDir prefsDir;
    HolderContainer holders;
};

} // namespace

TEST_F(NoticeStorePanelTest, FetchesThePanelsNoticesAndDrawsTheHostileOnesInert)
{
    NoticeNotifier& store = holders.get(noticeProvider);
    await(store.fetchNotices());
    const auto& notices = store.state().notices;
    // both pages of the stand-in's seven
    ASSERT_EQ(notices.size(), 7);
    // Position and content are checked together, so a change in the order of the list fails here
    // too.
    EXPECT_EQ(notices[4].id, 3);
    EXPECT_EQ(notices[4].imageUrls, QStringList { QStringLiteral("https://panel.kestivo.test/notice/3.png") });
    EXPECT_EQ(notices[4].tags, QStringList { QStringLiteral("maintenance") });
    // The panel's time counts seconds and the store's microseconds: 1716000000 becomes
    // 1716000000000000. The LL suffix keeps the product in 64 bits.
    EXPECT_EQ(notices[4].createdAt.microsecondsSinceEpoch(), 1716000000LL * 1'000'000);
    EXPECT_FALSE(store.state().error.has_value());

    // a later unforced call reuses the list; a forced one asks again
    const int pages = hits(QStringLiteral("/user/notice/fetch"));
    // Seven notices took two requests, one for each page. This count is the unit for the next
    // checks: still 2 after the unforced call, 4 after the forced one.
    EXPECT_EQ(pages, 2);
    await(store.fetchNotices());
    EXPECT_EQ(hits(QStringLiteral("/user/notice/fetch")), pages);
    await(store.fetchNotices(true));
    EXPECT_EQ(hits(QStringLiteral("/user/notice/fetch")), 2 * pages);

    // Counting the matching titles proves that the loop really met both of them; on an empty list
    // the checks inside would pass unseen.
    int hostile = 0;
    for (const auto& notice : notices) {
        const RenderedNotice out = renderNoticeContent(notice.content, ColorScheme {});
        // The words are looked for as plain substrings of the whole HTML, in either case, so even
        // harmless body text with one of them would fail.
        for (const char* bad : { "script", "onclick", "onerror", "javascript", "iframe", "<img", "url(http", "alert" })
            EXPECT_FALSE(out.html.contains(QLatin1String(bad), Qt::CaseInsensitive))
                << notice.title.toStdString() << " " << bad;
        if (notice.title.startsWith(QStringLiteral("Hostile"))) {
            ++hostile;
            // "<img" is barred from the HTML above, yet the pictures are not lost: they come out
            // separately in images.
            EXPECT_FALSE(out.images.isEmpty()) << notice.title.toStdString();
        }
    }
    EXPECT_EQ(hostile, 2);

    // a failed refresh keeps the list and reports its error
    stubPath(QStringLiteral("/user/notice/fetch"), 500, Json { { "message", "boom" } });
    // The refresh must be forced, since a plain call would reuse the list and never meet the stub.
    await(store.fetchNotices(true));
    EXPECT_EQ(store.state().notices.size(), 7);
    EXPECT_TRUE(store.state().error.has_value());
    EXPECT_EQ(resolveNoticeBell(store.state()), NoticeBellOutcome::show);
}

TEST_F(NoticeStorePanelTest, APanelWithTwelveNoticesShowsAllTwelve)
{
    // Both id and time fall along the list: id 12 gets 1716000000 + 12 * 3600 = 1716043200, id 1
    // gets 1716003600. Newest first is therefore the same order by either key.
    Json twelve = Json::array();
    for (int id = 12; id >= 1; --id)
        twelve.push_back(Json { { "id", id },
                                { "title", "Notice " + std::to_string(id) },
                                { "content", "Body." },
                                { "show", 1 },
                                { "created_at", 1716000000 + id * 3600 } });
    ASSERT_EQ(control(QStringLiteral("/_sim/notices"), Json { { "notices", twelve } }).value("status", ""), "ok");
    NoticeNotifier& store = holders.get(noticeProvider);
    await(store.fetchNotices());
    QList<qint64> banner;
    for (const auto& notice : store.state().visibleForBanner())
        banner.append(notice.id);
    EXPECT_EQ(banner, (QList<qint64> { 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1 }));
    EXPECT_EQ(resolveNoticeBell(store.state()), NoticeBellOutcome::show);
    // Twelve notices need one request more than the seven of the other test.
    EXPECT_EQ(hits(QStringLiteral("/user/notice/fetch")), 3);
}
