// The subscription family against the stand-in panel of either kind.

#include "boardsdk/board_exceptions.h"
#include "boardsdk/subscription_api.h"
#include "sdk_fixture.h"

using namespace kestivo;
using namespace kestivo::boardsdk;
using kestivo::test::await;

namespace {

// Every TEST_P here runs once per panel kind on a signed-in SDK. answer() replaces the panel's own
// subscription answer, wrapping the given value under "data".
class SubscriptionApiTest : public test::SignedInPanelTest {
protected:
    SubscriptionApi& api() { return sdk.subscription(); }
    void answer(const Json& data) { panel->stub("/user/getSubscribe", Json { { "data", data } }); }
};

TEST_P(SubscriptionApiTest, SubscriptionOfTheSignedInUser)
{
    const SubscriptionModel sub = await(api().getSubscription());
    EXPECT_EQ(sub.planId, 1);
    ASSERT_TRUE(sub.plan);
    EXPECT_EQ(sub.plan->name, "Standard");
    EXPECT_EQ(sub.plan->price, 1999); // XBoard panels send it as text
    EXPECT_EQ(sub.u, 1073741824); // likewise the traffic counters
    // 5 GiB, and 100 GiB in the next line: both exceed 32 bits, so a narrower counter would show
    // here.
    EXPECT_EQ(sub.d, 5368709120);
    EXPECT_EQ(sub.transferEnable, 107374182400);
    EXPECT_EQ(sub.email, "demo@kestivo.test");
    EXPECT_EQ(sub.deviceLimit, 3);
    // A limit that is not set stays empty rather than turning into 0.
    EXPECT_FALSE(sub.speedLimit);
    EXPECT_TRUE(sub.expiredAt && sub.nextResetAt);

    const QString before = await(api().getSubscribeUrl());
    EXPECT_EQ(before, sub.subscribeUrl);
    // The reset renews the link, so the address asked for afterwards must differ from the one held
    // before.
    ASSERT_TRUE(await(sdk.user().resetSecurity()));
    EXPECT_NE(await(api().getSubscribeUrl()), before);
}

TEST_P(SubscriptionApiTest, LooseAnswers)
{
    // Each field takes a loose form: digits as text, a floating-point count, null, a zero time and
    // a word in place of a number.
    answer({ { "u", "1500000000" },
             { "d", 1.5e9 },
             { "plan", Json() },
             { "expired_at", Json() },
             { "next_reset_at", 0 },
             { "device_limit", "none" } });
    const SubscriptionModel sub = await(api().getSubscription());
    EXPECT_EQ(sub.u, 1500000000);
    EXPECT_EQ(sub.d, 1500000000);
    EXPECT_FALSE(sub.plan);
    EXPECT_FALSE(sub.expiredAt);
    // Zero is a real time, the epoch, and must not be confused with null, which leaves expiredAt
    // empty.
    EXPECT_EQ(sub.nextResetAt->microsecondsSinceEpoch(), 0);
    EXPECT_FALSE(sub.deviceLimit);
    EXPECT_FALSE(sub.subscribeUrl);
    // The model keeps a missing address as an empty optional, while the address call turns it into
    // an empty string.
    EXPECT_EQ(await(api().getSubscribeUrl()), "");

    const Json written = sub.copyWith([](auto& s) {
                                s.plan = SubscriptionPlanModel { "P", 2, 990, {}, {}, {} };
                                // This is 1700000000.9 seconds in microseconds. Writing cuts the
                                // fraction off, giving 1700000000 and not 1700000001.
                                s.expiredAt = DateTime::fromMicrosecondsSinceEpoch(1700000000'900000);
                            })
                             .toJson();
    EXPECT_EQ(written["expired_at"], 1700000000);
    EXPECT_EQ(written["plan"]["price"], 990);
    EXPECT_EQ(written["next_reset_at"], 0);
}

TEST_P(SubscriptionApiTest, UnusableAnswers)
{
    // A list where the plan object belongs is an error, unlike the null plan above, which just
    // means no plan.
    answer({ { "plan", Json::array() } });
    EXPECT_TRUE(failureOf(api().getSubscription())
                    .startsWith(xboard() ? "获取订阅信息失败: SubscriptionModel.plan" : "V2Board 获取订阅信息失败: "));
    // An address of the wrong type is refused, though a missing one is accepted.
    answer({ { "subscribe_url", 5 } });
    EXPECT_TRUE(failureOf(api().getSubscribeUrl()).contains("subscribeUrl"));
    // An empty list under "data" counts as no data at all, with a message of its own.
    answer(Json::array());
    EXPECT_EQ(failureOf(api().getSubscription()),
              (xboard() ? QStringLiteral("XBoard 订阅信息") : QStringLiteral("V2Board 订阅信息"))
                  + "失败：响应数据为空");
    // Without the optional-feature flag a refused token ends the sign-in.
    panel->stub("/user/getSubscribe", Json { { "message", "未登录或登陆已过期" } }, 401);
    EXPECT_THROW(await(api().getSubscription()), AuthException);
    // SetUp's sign-in goes through this storage; after the refusal no token may be left in it.
    EXPECT_FALSE(storage->secure.contains(TokenManager::kStorageKey));
}

INSTANTIATE_TEST_SUITE_P(BothKinds, SubscriptionApiTest,
                         ::testing::Values(QStringLiteral("v2board"), QStringLiteral("xboard")), test::kindName);

} // namespace
