// The plan family against the stand-in panel of either kind.

#include "boardsdk/plan_api.h"
#include "sdk_fixture.h"

using namespace kestivo;
using namespace kestivo::boardsdk;
using kestivo::test::await;

namespace {

class PlanApiTest : public test::SignedInPanelTest {
protected:
    PlanApi& api() { return sdk.plan(); }
    QString prefix(const char* operation) const
    {
        return (xboard() ? QString() : QStringLiteral("V2Board ")) + QString::fromUtf8(operation);
    }
};

TEST_P(PlanApiTest, PlansWithEveryPeriod)
{
    const auto plans = await(api().getPlans());
    ASSERT_EQ(plans.size(), 2); // the hidden plan is not listed
    const PlanModel& standard = plans.at(0);
    EXPECT_EQ(standard.name, "Standard");
    EXPECT_TRUE(standard.show);
    EXPECT_TRUE(standard.renew);
    EXPECT_EQ(standard.monthPrice, 1999);
    EXPECT_EQ(standard.quarterPrice, 5499);
    EXPECT_EQ(standard.halfYearPrice, 9999);
    EXPECT_EQ(standard.yearPrice, 17999);
    EXPECT_EQ(standard.twoYearPrice, 32999);
    EXPECT_EQ(standard.threeYearPrice, 45999);
    EXPECT_EQ(standard.resetPrice, 999);
    EXPECT_FALSE(standard.onetimePrice);
    EXPECT_EQ(plans.at(1).onetimePrice, 29900);
    EXPECT_FALSE(plans.at(1).renew);
    if (xboard()) {
        EXPECT_EQ(standard.tags, QStringList({ "streaming", "hot" }));
        EXPECT_EQ(standard.sell, true);
        EXPECT_EQ(standard.capacityLimit, Json(500));
        EXPECT_EQ(standard.createdAt, 1700000001);
    } else {
        // V2Board plans reach callers without the fields that kind does not keep.
        EXPECT_FALSE(standard.tags);
        EXPECT_FALSE(standard.sell);
        EXPECT_TRUE(standard.capacityLimit.is_null());
        EXPECT_FALSE(standard.createdAt);
        EXPECT_TRUE(standard.toJson()["sell"].is_null());
    }
}

TEST_P(PlanApiTest, OnePlanWithFallbackToTheList)
{
    // XBoard answers for a hidden plan; V2Board refuses it, and the list does not hold it.
    const auto hidden = await(api().getPlan(3));
    EXPECT_EQ(hidden.has_value(), xboard());
    if (hidden) {
        EXPECT_EQ(hidden->name, "Legacy");
        EXPECT_EQ(panel->lastRequest("/user/plan/fetch")["query"], "id=3");
    }
    // The panel refuses an unknown id; the list does not hold it either.
    EXPECT_FALSE(await(api().getPlan(99)));

    // A single-plan answer without the plan: the list's plan is taken.
    panel->stub("/user/plan/fetch?id=2", Json { { "data", Json::array() } });
    EXPECT_EQ(await(api().getPlan(2))->name, "Lifetime");
    // A list answer: its first element is the plan.
    panel->stub("/user/plan/fetch?id=5",
                Json { { "data",
                         Json::array({ Json { { "id", 5 }, { "name", "Five" }, { "transfer_enable", 1 } },
                                       Json { { "id", 6 }, { "name", "Six" }, { "transfer_enable", 1 } } }) } });
    EXPECT_EQ(await(api().getPlan(5))->name, "Five");
    // The single request fails with a sign-in error and the list as well: the list's error reaches the caller.
    panel->stub("/user/plan/fetch", Json { { "message", "未登录或登陆已过期" } }, 401);
    EXPECT_THROW(await(api().getPlan(1)), AuthException);
}

TEST_P(PlanApiTest, EmptyAndMalformedLists)
{
    panel->stub("/user/plan/fetch", Json { { "data", Json() } });
    EXPECT_TRUE(await(api().getPlans()).isEmpty());
    panel->stub("/user/plan/fetch", Json { { "data", Json::object() } });
    EXPECT_TRUE(failureOf(api().getPlans()).startsWith(prefix("获取套餐列表失败: ")));
    panel->stub("/user/plan/fetch",
                Json { { "data", Json::array({ Json { { "name", "No id" }, { "transfer_enable", 1 } } }) } });
    EXPECT_EQ(failureOf(api().getPlans()), prefix("获取套餐列表失败: ") + "PlanModel.id is required");
}

TEST(PlanReading, FlagsPricesAndWriting)
{
    auto plan = [](Json extra) {
        Json json { { "id", 1 }, { "name", "P" }, { "transfer_enable", 10 } };
        json.update(extra);
        return PlanModel::fromJson(json);
    };
    EXPECT_EQ(plan(Json::object()).sell, true);
    EXPECT_EQ(plan(Json::object()).groupId, 0);
    EXPECT_EQ(plan({ { "sell", 0 } }).sell, false);
    EXPECT_EQ(plan({ { "sell", "1" } }).sell, false);
    EXPECT_EQ(plan({ { "sell", true } }).sell, true);
    EXPECT_TRUE(plan({ { "show", 1 } }).show);
    EXPECT_FALSE(plan({ { "show", 2 } }).show);
    EXPECT_EQ(plan({ { "month_price", "1999" } }).monthPrice, 1999);
    EXPECT_EQ(plan({ { "month_price", 1998.9999999999998 } }).monthPrice, 1999);
    EXPECT_FALSE(plan({ { "month_price", nullptr } }).monthPrice);
    // A price that cannot be one fails the answer: never a plan's lowest price.
    for (const Json& bad : { Json(-1), Json(1999.5), Json("free"), Json(1e30), Json("-5") })
        EXPECT_THROW(plan({ { "month_price", bad } }), std::invalid_argument) << bad.dump();
    EXPECT_THROW(plan({ { "speed_limit", "fast" } }), std::invalid_argument);

    const Json written = plan({ { "month_price", 1250 }, { "show", 1 } }).toJson();
    EXPECT_EQ(written["month_price"], 1250);
    EXPECT_TRUE(written["year_price"].is_null());
    EXPECT_EQ(written["show"], true);
    EXPECT_EQ(written["sell"], true);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, PlanApiTest, ::testing::Values(QStringLiteral("v2board"), QStringLiteral("xboard")),
                         test::kindName);

} // namespace
