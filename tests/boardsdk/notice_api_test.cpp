// The notices against the stand-in panel of either kind.

#include "boardsdk/notice_api.h"
#include "sdk_fixture.h"

using namespace kestivo;
using namespace kestivo::boardsdk;
using kestivo::test::await;

namespace {

class NoticeApiTest : public test::SignedInPanelTest {
protected:
    NoticeApi& api() { return sdk.notice(); }
    void answer(const Json& data) { panel->stub("/user/notice/fetch", Json { { "data", data } }); }
    /// One page as both kinds send it: the page's notices beside the total.
    void page(int current, const Json& notices, const Json& total = Json()) const
    {
        Json body { { "data", notices } };
        if (!total.is_null())
            body["total"] = total;
        panel->stub(QStringLiteral("/user/notice/fetch?current=%1").arg(current), body);
    }
    int requests() const { return panel->control("/_sim/hits?path=/user/notice/fetch").value("count", 0); }
    static Json notice(Json extra)
    {
        Json out { { "id", 7 }, { "title", "T" }, { "content", "C" } };
        if (extra.is_object())
            out.update(extra);
        return out;
    }
    /// Notices with the ids from first down to last, newest first.
    static Json notices(int first, int last)
    {
        Json out = Json::array();
        for (int id = first; id >= last; --id)
            out.push_back(notice({ { "id", id }, { "created_at", 1716000000 + id } }));
        return out;
    }
    static QList<qint64> ids(const QList<NoticeModel>& read)
    {
        QList<qint64> out;
        for (const auto& notice : read)
            out.append(notice.id);
        return out;
    }
    static QList<qint64> range(qint64 first, qint64 last)
    {
        QList<qint64> out;
        for (qint64 id = first; id >= last; --id)
            out.append(id);
        return out;
    }
};

TEST_P(NoticeApiTest, EveryPageOfTheStandInNewestFirst)
{
    // The stand-in pages its seven notices by five: both pages are read.
    const auto notices = await(api().getNotices());
    EXPECT_EQ(ids(notices), range(7, 1));
    EXPECT_FALSE(notices.at(0).tags);
    EXPECT_FALSE(notices.at(0).imgUrl);
    EXPECT_TRUE(notices.at(4).show);
    EXPECT_EQ(notices.at(4).tags, QStringList({ "maintenance" }));
    EXPECT_EQ(notices.at(4).imgUrl, "https://panel.kestivo.test/notice/3.png");
    EXPECT_EQ(notices.at(4).createdAt, 1716000000);
    EXPECT_EQ(requests(), 2);
    EXPECT_EQ(panel->lastRequest("/user/notice/fetch").value("query", ""), "current=2");
}

TEST_P(NoticeApiTest, TwelveNoticesAllInOrder)
{
    ASSERT_EQ(panel->post("/_sim/notices", Json { { "notices", notices(12, 1) } }).value("status", ""), "ok");
    EXPECT_EQ(ids(await(api().getNotices())), range(12, 1));
    EXPECT_EQ(requests(), 3);
}

TEST_P(NoticeApiTest, ANoticePublishedBetweenPagesIsReadOnce)
{
    // A new notice pushes the last of page 1 onto page 2.
    page(1, notices(10, 6));
    page(2, notices(6, 2));
    page(3, notices(2, 1));
    EXPECT_EQ(ids(await(api().getNotices())), range(10, 1));
}

TEST_P(NoticeApiTest, APanelThatNeverEndsItsPagesIsReadUpToTheCap)
{
    for (int current = 1; current <= 25; ++current)
        page(current, notices(1000 - 5 * current, 1000 - 5 * current - 4));
    const auto read = await(api().getNotices());
    EXPECT_EQ(requests(), 20);
    ASSERT_EQ(read.size(), 100);
    EXPECT_EQ(read.front().id, 995);
    EXPECT_EQ(read.back().id, 896);
}

TEST_P(NoticeApiTest, PagingStopsWhereTheAnswerSaysItEnds)
{
    struct Case {
        const char* what;
        Json body;
        int requests;
        qsizetype notices;
    };
    const Json full = notices(5, 1);
    std::vector<Case> cases {
        { "a full page that is the total", Json { { "data", full }, { "total", 5 } }, 1, 5 },
        { "an empty page", Json { { "data", Json::array() }, { "total", 40 } }, 1, 0 },
        { "the same page for every number", Json { { "data", full } }, 2, 5 },
    };
    if (xboard())
        cases.push_back(
            { "a page map holding the total", Json { { "data", Json { { "data", full }, { "total", 5 } } } }, 1, 5 });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        panel->stub("/user/notice/fetch", c.body);
        const int before = requests();
        EXPECT_EQ(await(api().getNotices()).size(), c.notices);
        EXPECT_EQ(requests() - before, c.requests);
    }
}

TEST_P(NoticeApiTest, LooseAndBrokenNotices)
{
    answer(Json());
    EXPECT_TRUE(await(api().getNotices()).isEmpty());

    answer(Json::array({ notice({ { "id", 7.0 }, { "show", "1" } }), notice({ { "show", 2 } }), notice({}) }));
    const auto read = await(api().getNotices());
    ASSERT_EQ(read.size(), 3);
    EXPECT_EQ(read.at(0).id, 7);
    EXPECT_FALSE(read.at(0).show);
    EXPECT_FALSE(read.at(1).show);
    EXPECT_EQ(read.at(2).createdAt, 0);

    const QString prefix
        = xboard() ? QStringLiteral("获取公告列表失败: ") : QStringLiteral("V2Board 获取公告列表失败: ");
    answer(Json::array({ notice({}), notice({ { "id", "7" } }) }));
    EXPECT_TRUE(failureOf(api().getNotices()).startsWith(prefix + "NoticeModel.id"));
    answer(Json::array({ notice({ { "tags", Json::array({ 1 }) } }) }));
    EXPECT_TRUE(failureOf(api().getNotices()).startsWith(prefix + "NoticeModel.tags"));
    answer(Json::array({ "not a notice" }));
    EXPECT_TRUE(failureOf(api().getNotices()).startsWith(prefix));

    const Json page { { "data", Json::array({ notice({}), notice({ { "id", 8 } }) }) }, { "total", 10 } };
    answer(page);
    if (xboard())
        EXPECT_EQ(await(api().getNotices()).size(), 2);
    else
        EXPECT_TRUE(failureOf(api().getNotices()).startsWith(prefix));
}

TEST(NoticeModelWriting, ShowAsDigitAndTimesAsStored)
{
    const Json written = NoticeModel { 1, "t", "c", true, {}, {}, 5, 6 }.toJson();
    EXPECT_EQ(written["show"], 1);
    EXPECT_EQ(written["created_at"], 5);
    EXPECT_TRUE(written["tags"].is_null());
}

INSTANTIATE_TEST_SUITE_P(BothKinds, NoticeApiTest,
                         ::testing::Values(QStringLiteral("v2board"), QStringLiteral("xboard")), test::kindName);

} // namespace
