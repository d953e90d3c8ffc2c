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

class NoticeStorePanelTest : public test::PanelSessionFixture {
protected:
    void SetUp() override
    {
        PanelSessionFixture::SetUp();
        KeyValueStore::setShared(KeyValueStore::open(prefsDir.filePath(QStringLiteral("prefs.json"))));
        configurePanel();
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
    ASSERT_EQ(notices.size(), 5);
    EXPECT_EQ(notices[4].id, 3);
    EXPECT_EQ(notices[4].imageUrls, QStringList { QStringLiteral("https://panel.kestivo.test/notice/3.png") });
    EXPECT_EQ(notices[4].tags, QStringList { QStringLiteral("maintenance") });
    EXPECT_EQ(notices[4].createdAt.microsecondsSinceEpoch(), 1716000000LL * 1'000'000);
    EXPECT_FALSE(store.state().error.has_value());

    // a later unforced call reuses the list; a forced one asks again
    await(store.fetchNotices());
    EXPECT_EQ(hits(QStringLiteral("/user/notice/fetch")), 1);
    await(store.fetchNotices(true));
    EXPECT_EQ(hits(QStringLiteral("/user/notice/fetch")), 2);

    int hostile = 0;
    for (const auto& notice : notices) {
        const RenderedNotice out = renderNoticeContent(notice.content, ColorScheme {});
        for (const char* bad : { "script", "onclick", "onerror", "javascript", "iframe", "<img", "url(http", "alert" })
            EXPECT_FALSE(out.html.contains(QLatin1String(bad), Qt::CaseInsensitive))
                << notice.title.toStdString() << " " << bad;
        if (notice.title.startsWith(QStringLiteral("Hostile"))) {
            ++hostile;
            EXPECT_FALSE(out.images.isEmpty()) << notice.title.toStdString();
        }
    }
    EXPECT_EQ(hostile, 2);

    // a failed refresh keeps the list and reports its error
    stubPath(QStringLiteral("/user/notice/fetch"), 500, Json { { "message", "boom" } });
    await(store.fetchNotices(true));
    EXPECT_EQ(store.state().notices.size(), 5);
    EXPECT_TRUE(store.state().error.has_value());
    EXPECT_EQ(resolveNoticeBell(store.state()), NoticeBellOutcome::show);
}
