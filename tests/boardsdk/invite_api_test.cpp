// Invitations and commission against the stand-in panel of either kind, and
// the readers of the two kinds' statistics shapes.

#include "boardsdk/invite_adapter.h"
#include "sdk_fixture.h"

using namespace kestivo;
using namespace kestivo::boardsdk;
using kestivo::test::await;

namespace {

class InviteApiTest : public test::SignedInPanelTest {
protected:
    InviteApi& api() { return sdk.invite(); }
    void answer(const Json& data) { panel->stub("/user/invite/fetch", Json { { "data", data } }); }
    static Json xcode(Json status)
    {
        return Json {
            { "user_id", 1 }, { "code", "C" }, { "status", status }, { "created_at", 1 }, { "updated_at", 2 }
        };
    }
};

TEST_P(InviteApiTest, CodesStatisticsAndNewCodes)
{
    const InviteInfoModel info = await(api().getInviteInfo());
    ASSERT_EQ(info.codes.size(), 2);
    // Panels list codes oldest first.
    EXPECT_EQ(info.codes.at(0).code, "KST2024A");
    EXPECT_FALSE(info.codes.at(0).status);
    EXPECT_EQ(info.codes.at(0).pv, xboard() ? 12 : 0);
    EXPECT_EQ(info.totalInvites(), 3);
    EXPECT_EQ(info.pendingCommission(), 200);
    EXPECT_EQ(info.commissionRatePercent(), 10.0);
    EXPECT_EQ(info.availableCommission(), 900);
    // XBoard panels send no total; the available commission stands in for it.
    EXPECT_EQ(info.totalCommission(), xboard() ? 900 : 1500);

    // The new code is the one that was not there before, not the first listed.
    const QString code = await(api().generateInviteCode());
    EXPECT_EQ(code.size(), 8);
    const auto after = await(api().getInviteInfo()).codes;
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after.at(0).code, "KST2024A");
    EXPECT_EQ(after.at(2).code, code);
    const QString second = await(api().generateInviteCode());
    EXPECT_NE(second, code);
    EXPECT_EQ(await(api().getInviteInfo()).codes.at(3).code, second);
    await(api().generateInviteCode());
    EXPECT_EQ(failureOf(api().generateInviteCode()), "已达到创建数量上限");
}

TEST_P(InviteApiTest, CommissionPagesWithdrawalAndTransfer)
{
    EXPECT_EQ(await(api().getCommissionDetails(1)).size(), 10);
    const QString query = QString::fromStdString(panel->lastRequest("/user/invite/details")["query"]);
    EXPECT_TRUE(query.startsWith("current=1&page_size=10"));
    EXPECT_EQ(query.contains("&t="), xboard());
    const auto last = await(api().getCommissionDetails(3));
    ASSERT_EQ(last.size(), 3);
    EXPECT_EQ(last.at(0).id, 121);
    EXPECT_EQ(last.at(0).getAmount, 221);
    EXPECT_EQ(last.at(0).tradeNo, "20240121");

    EXPECT_TRUE(await(api().transferCommissionToBalance(500)));
    EXPECT_EQ(panel->lastRequest("/user/transfer")["body"], (Json { { "transfer_amount", 500 } }));
    EXPECT_EQ(await(sdk.user().getUserInfo()).balance, 1750);
    EXPECT_EQ(failureOf(api().transferCommissionToBalance(401)), "推广佣金余额不足");

    // The panel takes only the methods its configuration offers.
    EXPECT_EQ(failureOf(api().withdrawCommission("alipay", Json { { "account", "a@pay" } })), "不支持的提现方式");
    EXPECT_EQ(failureOf(api().withdrawCommission("支付宝", Json { { "account", "a@pay" } })),
              "当前系统要求的提现门槛佣金需为5");
    EXPECT_EQ(panel->lastRequest("/user/ticket/withdraw")["body"],
              (Json { { "withdraw_method", "支付宝" }, { "withdraw_account", "a@pay" } }));
    panel->stub("/user/ticket/withdraw", Json { { "data", true } });
    EXPECT_TRUE(await(api().withdrawCommission("usdt", Json { { "account", "x" }, { "withdraw_account", 7 } })));
    EXPECT_EQ(panel->lastRequest("/user/ticket/withdraw")["body"]["withdraw_account"], "7");
    EXPECT_TRUE(await(api().withdrawCommission("usdt", Json::object())));
    EXPECT_EQ(panel->lastRequest("/user/ticket/withdraw")["body"]["withdraw_account"], "");
    panel->stub("/user/transfer", Json { { "data", true }, { "message", 5 } });
    EXPECT_TRUE(failureOf(api().transferCommissionToBalance(1))
                    .startsWith(xboard() ? "Transfer commission failed: " : "V2Board transfer commission failed: "));
}

TEST_P(InviteApiTest, KindShapesOfTheStatistics)
{
    if (!xboard()) {
        answer(Json::array({ Json { { "code", "A" }, { "status", 2 } }, Json { { "code", "B" } } }));
        const auto bare = await(api().getInviteInfo());
        EXPECT_TRUE(bare.stat.isEmpty());
        EXPECT_EQ(bare.availableCommission(), 0);
        EXPECT_TRUE(bare.codes.at(0).status);
        EXPECT_FALSE(bare.codes.at(1).status);
        EXPECT_EQ(bare.codes.at(1).createdAt.microsecondsSinceEpoch(), 0);
        answer({ { "stat", { { "register_count", 1 }, { "commission_balance", 70 } } } });
        EXPECT_EQ(await(api().getInviteInfo()).stat, (QList<qint64> { 1, 70, 0, 0, 70 }));
        answer({ { "stat", "many" } });
        EXPECT_TRUE(failureOf(api().getInviteInfo()).startsWith("V2Board 获取邀请信息失败: "));
        return;
    }
    answer({ { "codes", Json::array({ xcode(1), xcode(2), xcode(true) }) }, { "stat", Json::array({ 1, 2, 3 }) } });
    const auto read = await(api().getInviteInfo());
    EXPECT_TRUE(read.codes.at(0).status);
    EXPECT_FALSE(read.codes.at(1).status);
    EXPECT_TRUE(read.codes.at(2).status);
    EXPECT_EQ(read.stat, (QList<qint64> { 1, 2, 3 }));
    EXPECT_EQ(read.commissionRate(), 0);
    answer({ { "codes", Json::array({ xcode("1") }) }, { "stat", Json::array() } });
    EXPECT_TRUE(failureOf(api().getInviteInfo()).startsWith("Fetch invite codes failed: "));
    answer({ { "stat", Json::array() } });
    EXPECT_TRUE(failureOf(api().getInviteInfo()).startsWith("Fetch invite codes failed: InviteInfoModel.codes"));
    answer(Json());
    EXPECT_EQ(failureOf(api().getInviteInfo()), "Invite info is null");
    // Even the transport's failures come wrapped.
    panel->stub("/user/invite/fetch", Json { { "success", false }, { "message", "维护中" } }, 500);
    EXPECT_EQ(failureOf(api().getInviteInfo()), "Fetch invite codes failed: 维护中（错误码: 500）");
}

TEST_P(InviteApiTest, UnusableGenerationAndHistory)
{
    if (xboard()) {
        panel->stub("/user/invite/save", Json { { "data", false } });
        const int before = panel->panelRequests();
        EXPECT_EQ(failureOf(api().generateInviteCode()), "Generate invite code failed");
        // The codes listed before the save, then the refused save.
        EXPECT_EQ(panel->panelRequests(), before + 2);
    } else {
        answer(Json::array());
        EXPECT_EQ(failureOf(api().generateInviteCode()), "No invite code found after generation");
    }
    const Json entry {
        { "id", 1 }, { "order_amount", 100 }, { "trade_no", "T" }, { "get_amount", 10 }, { "created_at", 5 }
    };
    panel->stub("/user/invite/details", Json { { "data", { { "data", Json::array({ entry }) } } } });
    if (xboard()) {
        const auto page = await(api().getCommissionDetails(1));
        ASSERT_EQ(page.size(), 1);
        EXPECT_EQ(page.at(0).commissionStatus, 2);
    } else {
        EXPECT_TRUE(failureOf(api().getCommissionDetails(1)).startsWith("V2Board 获取佣金详情失败: "));
    }
    panel->stub("/user/invite/details", Json { { "data", Json() } });
    EXPECT_TRUE(await(api().getCommissionDetails(1)).isEmpty());
}

TEST(GeneratedInviteCode, IsTheNewestOfTheCodesNotListedBefore)
{
    auto code = [](const char* text, qint64 created) {
        InviteCodeModel c;
        c.code = QString::fromLatin1(text);
        c.createdAt = fromUnixTimestamp(created);
        return c;
    };
    const QList<InviteCodeModel> before { code("OLD1", 10), code("OLD2", 20) };
    struct Case {
        const char* what;
        QList<InviteCodeModel> after;
        std::optional<QString> picked;
    };
    const Case cases[] = {
        { "appended", { code("OLD1", 10), code("OLD2", 20), code("NEW", 30) }, QStringLiteral("NEW") },
        { "listed first", { code("NEW", 30), code("OLD1", 10), code("OLD2", 20) }, QStringLiteral("NEW") },
        { "two new ones", { code("OLD1", 10), code("B", 40), code("A", 35), code("OLD2", 20) }, QStringLiteral("B") },
        { "same second, the later listed", { code("A", 30), code("B", 30) }, QStringLiteral("B") },
        { "nothing new", before, std::nullopt },
        { "empty", {}, std::nullopt },
    };
    for (const Case& c : cases) {
        const auto picked = generatedInviteCode(before, c.after);
        EXPECT_EQ(picked ? std::optional<QString>(picked->code) : std::nullopt, c.picked) << c.what;
    }
}

TEST(InviteStatistics, V2BoardListAndXBoardNormalising)
{
    auto v2 = [](Json list) { return readV2BoardInviteInfo(Json { { "stat", list } }).stat; };
    EXPECT_EQ(v2(Json::array({ 3, 1500, 200, 10, 900 })), (QList<qint64> { 3, 1500, 200, 10, 900 }));
    EXPECT_EQ(v2(Json::array({ 3, 1500 })), (QList<qint64> { 3, 1500, 0, 0, 1500 }));
    EXPECT_EQ(v2(Json::array()), (QList<qint64> { 0, 0, 0, 0, 0 }));

    auto x = [](Json stat) {
        Json answer { { "data", { { "stat", stat } } } };
        normalizeXBoardInviteData(answer);
        return answer["data"]["stat"];
    };
    EXPECT_EQ(x(Json::array({ 3, 1500, 200, 10 })), Json::array({ 3, 1500, 200, 10, 1500 }));
    EXPECT_EQ(x(Json::array({ 1, 2, 3, 4, 5, 6 })), Json::array({ 1, 2, 3, 4, 5, 6 }));
    EXPECT_EQ(x(Json { { "register_count", 3 },
                       { "commission_balance", 900 },
                       { "commission_pending_balance", 200 },
                       { "commission_rate", 10.7 },
                       { "commission_total", 5000 } }),
              Json::array({ 3, 900, 200, 10, 900 }));
}

INSTANTIATE_TEST_SUITE_P(BothKinds, InviteApiTest,
                         ::testing::Values(QStringLiteral("v2board"), QStringLiteral("xboard")), test::kindName);

} // namespace
