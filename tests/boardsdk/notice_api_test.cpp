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
    static Json notice(Json extra)
    {
        Json out { { "id", 7 }, { "title", "T" }, { "content", "C" } };
        if (extra.is_object())
            out.update(extra);
        return out;
    }
};

TEST_P(NoticeApiTest, NoticesInThePanelsOrder)
{
    // Both panels send the newest five notices to a request without a page.
    const auto notices = await(api().getNotices());
    ASSERT_EQ(notices.size(), 5);
    EXPECT_EQ(notices.at(0).id, 7);
    EXPECT_FALSE(notices.at(0).tags);
    EXPECT_FALSE(notices.at(0).imgUrl);
    EXPECT_EQ(notices.at(4).id, 3);
    EXPECT_TRUE(notices.at(4).show);
    EXPECT_EQ(notices.at(4).tags, QStringList({ "maintenance" }));
    EXPECT_EQ(notices.at(4).imgUrl, "https://panel.kestivo.test/notice/3.png");
    EXPECT_EQ(notices.at(4).createdAt, 1716000000);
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
