// Orders and coupons against the stand-in panel of either kind: the list
// with every state, detail, creation with and without coupon, top-up,
// checkout, cancel, and the shapes in which the two kinds differ.

#include "boardsdk/order_api.h"
#include "sdk_fixture.h"

using namespace kestivo;
using namespace kestivo::boardsdk;
using kestivo::test::await;

namespace {

const QString kPending = QStringLiteral("2024100112000006");

class OrderApiTest : public test::SignedInPanelTest {
protected:
    OrderApi& api() { return sdk.order(); }
    QString prefix(const char* operation) const
    {
        // Fits only messages that differ between the kinds by this prefix alone. Where the wording
        // or the colon differs as well, the tests spell out both texts.
        return (xboard() ? QString() : QStringLiteral("V2Board ")) + QString::fromUtf8(operation);
    }
    // Gives the body of the latest request to the route, so read it before the next call to the
    // same route.
    Json lastBody(const char* route) const { return panel->lastRequest(route)["body"]; }
    QString paymentCase(const PaymentResultModel& result) const
    {
        // Folds the three cases into one comparable text: a redirect to "qr" with method "qrcode"
        // becomes "qrcode:qr". A redirect must carry a method, since it is dereferenced here, and
        // the message of a success is dropped.
        return result.when([](auto&&...) { return QStringLiteral("success"); },
                           [](const QString& url, const auto& method, const auto&) { return *method + ":" + url; },
                           [](const QString& message, const auto&, const auto&) { return "failed:" + message; });
    }
};

TEST_P(OrderApiTest, OrdersInEveryStateAndTheirDetail)
{
    const auto orders = await(api().getOrders());
    // The order being activated belongs to another account, so that this one can buy.
    ASSERT_EQ(orders.size(), 5);
    // Five orders give four different states, so two of them share one. Every order must carry a
    // status, because it is dereferenced.
    QSet<qint64> states;
    for (const auto& order : orders)
        states.insert(*order.status);
    EXPECT_EQ(states, (QSet<qint64> { 0, 2, 3, 4 }));
    EXPECT_EQ(orders.at(0).tradeNo, kPending);
    EXPECT_EQ(orders.at(0).totalAmount, 1999);
    EXPECT_EQ(orders.at(0).orderPlan->name, "Standard");
    // No payment method is recorded before checkout; CreateCheckOutAndCancel sees the id appear
    // afterwards.
    EXPECT_FALSE(orders.at(0).paymentId);
    // The top-up is found by its period, not its position. It buys no plan, so its orderPlan stays
    // empty.
    const auto deposit
        = std::find_if(orders.begin(), orders.end(), [](const auto& o) { return o.period == "deposit"; });
    ASSERT_NE(deposit, orders.end());
    EXPECT_FALSE(deposit->orderPlan);

    // A trade number with a blank, "&" and "+" survives the query.
    const auto odd = await(api().getOrder(QStringLiteral("T 2024&07+03")));
    EXPECT_EQ(odd->status, order_status::cancelled);
    EXPECT_EQ(odd->orderPlan->onetimePrice, 29900);
    // The blank becomes %20, "&" becomes %26 and "+" becomes %2B. A bare "&" would end the
    // parameter early, and a bare "+" can be read as a blank.
    EXPECT_EQ(panel->lastRequest("/user/order/detail")["query"], "trade_no=T%202024%2607%2B03");
    EXPECT_EQ(failureOf(api().getOrder(QStringLiteral("nope"))), "订单不存在或已过期");
}

TEST_P(OrderApiTest, CreateCheckOutAndCancel)
{
    // The panel refuses a new order while one is unpaid.
    EXPECT_EQ(failureOf(api().createOrder(1, "month_price", std::nullopt, std::nullopt)),
              "您有未付款或开通中的订单，请稍后再试或将其取消");
    // Clears the way for the orders below. The second cancel of the same order is refused because
    // it is no longer unpaid.
    EXPECT_TRUE(await(api().cancelOrder(kPending)));
    EXPECT_EQ(lastBody("/user/order/cancel"), (Json { { "trade_no", kPending } }));
    EXPECT_EQ(failureOf(api().cancelOrder(kPending)), "只可以取消待支付订单");

    const QString plain = await(api().createOrder(1, "month_price", std::nullopt, std::nullopt));
    // Without a coupon XBoard gets an explicit null and V2Board no key at all. Whole bodies are
    // compared, so a stray key fails the test too.
    if (xboard())
        EXPECT_EQ(lastBody("/user/order/save"),
                  (Json { { "plan_id", 1 }, { "period", "month_price" }, { "coupon_code", nullptr } }));
    else
        EXPECT_EQ(lastBody("/user/order/save"), (Json { { "plan_id", 1 }, { "period", "month_price" } }));
    EXPECT_EQ(paymentCase(await(api().checkoutOrder(plain, "1"))), "qrcode:https://qr.alipay.com/bax0" + plain);
    EXPECT_EQ(lastBody("/user/order/checkout"), (Json { { "trade_no", plain }, { "method", "1" } }));
    // The method goes out as the text "1" and comes back on the order as the number 1.
    EXPECT_EQ(await(api().getOrder(plain))->paymentId, 1);
    ASSERT_TRUE(await(api().cancelOrder(plain)));

    // The demo's balance of 12.50 pays part of it, as the panels do.
    const QString discounted = await(api().createOrder(1, "year_price", QStringLiteral("SAVE10"), std::nullopt));
    EXPECT_EQ(lastBody("/user/order/save")["coupon_code"], "SAVE10");
    // The yearly price is 17999 cents. SAVE10 takes off 1799 whole cents of the 1799.9, which
    // leaves 16200, and the balance of 1250 brings the total to 14950.
    EXPECT_EQ(await(api().getOrder(discounted))->totalAmount, 16200 - 1250);
    // Asserted rather than expected: if this order stayed open, the next createOrder would be
    // refused and the later checks would fail for the wrong reason.
    ASSERT_TRUE(await(api().cancelOrder(discounted)));

    // An empty code: XBoard sends it as it is, V2Board leaves it out.
    const QString emptyCode = await(api().createOrder(2, "onetime_price", QString(), std::nullopt));
    EXPECT_EQ(lastBody("/user/order/save").contains("coupon_code"), xboard());
    ASSERT_TRUE(await(api().cancelOrder(emptyCode)));

    // Stock XBoard panels refuse the period of a top-up.
    if (xboard()) {
        EXPECT_EQ(failureOf(api().createOrder(0, "deposit", std::nullopt, 5000)), "订阅周期有误");
        return;
    }
    // A top-up names plan 0 and carries its amount in the last argument, which other orders leave
    // empty.
    const QString topUp = await(api().createOrder(0, "deposit", std::nullopt, 5000));
    EXPECT_EQ(lastBody("/user/order/save")["deposit_amount"], 5000);
    EXPECT_EQ(paymentCase(await(api().checkoutOrder(topUp, "2"))), "url:https://checkout.stripe.test/pay/" + topUp);
    EXPECT_EQ(await(api().getOrder(topUp))->period, "deposit");
}

TEST_P(OrderApiTest, TheTotalTakesCouponThenVipDiscountThenBalanceAndACancelRefundsTheBalance)
{
    ASSERT_TRUE(await(api().cancelOrder(kPending)));
    // Sets the account's VIP discount directly on the panel, past the SDK. It must precede
    // createOrder, which fixes the total.
    panel->post(QStringLiteral("/_sim/account"), Json { { "email", "demo@kestivo.test" }, { "discount", 10 } });
    // 179.99 less 10 % is 162.00, less the VIP 10 % is 145.80, less the balance of 12.50.
    const QString order = await(api().createOrder(1, "year_price", QStringLiteral("SAVE10"), std::nullopt));
    EXPECT_EQ(await(api().getOrder(order))->totalAmount, 14580 - 1250);
    // The balance is taken when the order is created, not at checkout: 1250 is already 0 here.
    EXPECT_EQ(await(sdk.user().getUserInfo()).balance, 0);
    // YEAR20 does not fit a monthly order either, yet the unpaid order is what gets reported. The
    // panel checks for open orders before it looks at the coupon; the same call after the cancel
    // gives the coupon error.
    EXPECT_EQ(failureOf(api().createOrder(1, "month_price", QStringLiteral("YEAR20"), std::nullopt)),
              "您有未付款或开通中的订单，请稍后再试或将其取消");
    ASSERT_TRUE(await(api().cancelOrder(order)));
    EXPECT_EQ(await(sdk.user().getUserInfo()).balance, 1250);

    // A coupon for another period is refused when the order is placed too.
    EXPECT_EQ(failureOf(api().createOrder(1, "month_price", QStringLiteral("YEAR20"), std::nullopt)),
              "该优惠券无法用于该付款周期");
    // The balance covers a small order whole: nothing is left to pay.
    panel->post(QStringLiteral("/_sim/account"), Json { { "email", "demo@kestivo.test" }, { "balance", 100000 } });
    const QString paid = await(api().createOrder(1, "month_price", std::nullopt, std::nullopt));
    EXPECT_EQ(await(api().getOrder(paid))->totalAmount, 0);
    // With nothing left to pay the checkout answers success and no redirect, although a method is
    // named.
    EXPECT_EQ(paymentCase(await(api().checkoutOrder(paid, "1"))), "success");
}

TEST_P(OrderApiTest, CheckoutAnswerShapes)
{
    // An empty expected text means that the call itself fails with an exception. A text starting
    // with "failed:" is a result that was returned normally.
    struct Case {
        Json answer;
        QString xboard;
        QString v2board;
    };
    const QString v2Missing = QStringLiteral("failed:");
    // In the first row the type sits inside "data": XBoard looks for it there, while V2Board finds
    // none at the top level and gives up. Without any type XBoard takes a text as a link and turns
    // `true` into a failed result. Types -1 and 2 both count as paid, whatever "data" holds.
    const std::vector<Case> cases {
        { Json { { "status", "success" }, { "data", { { "type", 0 }, { "data", "qr" } } } }, "qrcode:qr", "" },
        { Json { { "type", 0 }, { "data", "qr" } }, "qrcode:qr", "qrcode:qr" },
        { Json { { "type", -1 }, { "data", true } }, "success", "success" },
        { Json { { "type", 2 }, { "data", Json() } }, "success", "success" },
        { Json { { "data", "https://pay" } }, "url:https://pay", "" },
        { Json { { "data", true } }, "failed:Invalid payment redirect data", "" },
        { Json { { "type", 0 }, { "data", "" } }, "failed:Invalid payment QR data", "failed:Invalid payment QR data" },
        { Json { { "type", 5 }, { "data", "x" } }, "failed:Unknown payment result type: 5",
          "failed:Unknown payment result type: 5" },
        // A type with a fraction is no type: never "paid".
        { Json { { "type", 2.5 }, { "data", Json() } }, "", "" },
        { Json { { "type", -1.7 }, { "data", Json() } }, "", "" },
    };
    for (const Case& c : cases) {
        // The stub answers whatever trade number is sent, so "t" need not exist.
        panel->stub("/user/order/checkout", c.answer);
        const QString expected = xboard() ? c.xboard : c.v2board;
        if (expected.isEmpty()) {
            // Without a usable top-level type the answer cannot be read.
            EXPECT_TRUE(failureOf(api().checkoutOrder("t", "1"))
                            .startsWith(xboard() ? "提交支付失败: " : "V2Board 提交支付失败: "))
                << c.answer.dump();
        } else {
            EXPECT_EQ(paymentCase(await(api().checkoutOrder("t", "1"))), expected) << c.answer.dump();
        }
    }
}

TEST_P(OrderApiTest, UnusableOrderAnswers)
{
    // A null list is an error for orders, whereas getPaymentMethods reads the same answer as an
    // empty list.
    panel->stub("/user/order/fetch", Json { { "data", Json() } });
    EXPECT_TRUE(failureOf(api().getOrders()).startsWith(prefix("获取订单列表失败: ")));
    // One order with a nameless plan fails the whole list, and the message says which field was
    // missing.
    panel->stub("/user/order/fetch", Json { { "data", Json::array({ Json { { "plan", { { "id", 1 } } } } }) } });
    const QString noName = failureOf(api().getOrders());
    EXPECT_TRUE(noName.startsWith(prefix("获取订单列表失败: ")) && noName.contains("OrderPlanModel.name is required"))
        << noName.toStdString();

    // The status says success, but without data the call still fails and passes on the panel's
    // message. The next stub has no message either, so each kind falls back to its own text.
    panel->stub("/user/order/detail", Json { { "status", "success" }, { "message", "gone" }, { "data", Json() } });
    EXPECT_EQ(failureOf(api().getOrder("t")), xboard() ? "获取订单详情失败: gone" : "V2Board 订单详情失败：gone");
    panel->stub("/user/order/detail", Json { { "data", Json() } });
    EXPECT_EQ(failureOf(api().getOrder("t")),
              xboard() ? "获取订单详情失败: Unknown error" : "V2Board 订单详情失败：响应数据为空");

    // A numeric trade number is turned into text for XBoard and refused for V2Board.
    panel->stub("/user/order/save", Json { { "data", 2024 } });
    if (xboard())
        EXPECT_EQ(await(api().createOrder(1, "month_price", std::nullopt, std::nullopt)), "2024");
    else
        EXPECT_TRUE(failureOf(api().createOrder(1, "month_price", std::nullopt, std::nullopt))
                        .startsWith("V2Board 创建订单失败: "));
    panel->stub("/user/order/save", Json { { "data", Json() } });
    EXPECT_EQ(failureOf(api().createOrder(1, "month_price", std::nullopt, std::nullopt)),
              "Order creation failed: no data returned");

    // The flag is V2Board's expected result: false means not cancelled, while true and null both
    // count as cancelled. XBoard reports true for all three values.
    for (const auto& [data, v2board] :
         std::vector<std::pair<Json, bool>> { { false, false }, { true, true }, { Json(), true } }) {
        panel->stub("/user/order/cancel", Json { { "data", data } });
        EXPECT_EQ(await(api().cancelOrder("t")), xboard() || v2board) << data.dump();
    }
}

TEST_P(OrderApiTest, CouponChecks)
{
    const auto percent = await(api().checkCoupon("SAVE10", 1, QStringLiteral("month_price")));
    ASSERT_TRUE(percent);
    EXPECT_EQ(percent->type, 2);
    EXPECT_EQ(percent->value, 10);
    EXPECT_TRUE(percent->show);
    // The end time is converted back to seconds since the epoch, so the check does not depend on
    // the local time zone.
    EXPECT_EQ(percent->endedAt->toQDateTime().toSecsSinceEpoch(), 1900000000);
    EXPECT_EQ(lastBody("/user/coupon/check"),
              (Json { { "code", "SAVE10" }, { "plan_id", 1 }, { "period", "month_price" } }));

    const auto fixed = await(api().checkCoupon("MINUS500", 2, QString()));
    EXPECT_EQ(fixed->limitPlanIds, QStringList({ "1", "2" }));
    EXPECT_EQ(fixed->value, 500);
    // An empty period is left out for both kinds, unlike an empty coupon code in createOrder,
    // which XBoard still receives.
    EXPECT_FALSE(lastBody("/user/coupon/check").contains("period"));
    // MINUS500 is limited to plans 1 and 2, so plan 3 is refused.
    EXPECT_EQ(failureOf(api().checkCoupon("MINUS500", 3, std::nullopt)), "该优惠券无法用于该订阅");
    EXPECT_EQ(failureOf(api().checkCoupon("WRONG", 1, std::nullopt)), "优惠券无效");

    // A coupon limited to one period is read with its limit and refused for another.
    const auto yearly = await(api().checkCoupon("YEAR20", 1, QStringLiteral("year_price")));
    ASSERT_TRUE(yearly);
    EXPECT_EQ(yearly->limitPeriod, Json::array({ "year_price" }));
    EXPECT_EQ(failureOf(api().checkCoupon("YEAR20", 1, QStringLiteral("month_price"))), "该优惠券无法用于该付款周期");

    // A successful answer without a coupon is an empty result for XBoard and a failure with the
    // panel's message for V2Board. The value false, stubbed next, fails for both.
    panel->stub("/user/coupon/check", Json { { "status", "success" }, { "message", "none here" }, { "data", Json() } });
    if (xboard())
        EXPECT_FALSE(await(api().checkCoupon("X", 1, std::nullopt)));
    else
        EXPECT_EQ(failureOf(api().checkCoupon("X", 1, std::nullopt)), "V2Board 优惠券验证失败：none here");
    panel->stub("/user/coupon/check", Json { { "data", false } });
    EXPECT_TRUE(failureOf(api().checkCoupon("X", 1, std::nullopt))
                    .startsWith(xboard() ? "验证优惠券失败: " : "V2Board 优惠券验证失败："));
}

TEST(OrderReading, MoneyIsWholeCentsOrTheAnswerFails)
{
    // XBoard computes prices in floats of cents.
    const Json cents = 1998.9999999999998;
    // A value this close to a whole number is rounded to 1999, in the total as in the plan's
    // price. A real fraction such as 12.5 is refused below.
    const OrderModel order = OrderModel::fromJson(
        Json { { "total_amount", cents }, { "plan", { { "id", 1 }, { "name", "P" }, { "onetime_price", cents } } } });
    EXPECT_EQ(order.totalAmount, 1999);
    EXPECT_EQ(order.orderPlan->onetimePrice, 1999);
    EXPECT_EQ(OrderModel::fromJson(Json { { "total_amount", 1000 } }).totalAmount, 1000);
    // Null means that no total is known, which callers must keep apart from a total of 0.
    EXPECT_FALSE(OrderModel::fromJson(Json { { "total_amount", nullptr } }).totalAmount);
    EXPECT_THROW(OrderModel::fromJson(Json { { "total_amount", "1999" } }), std::invalid_argument);
    // What cannot be an amount fails the answer instead of reading as none or as another amount.
    for (const Json& bad : { Json(1e30), Json(-100), Json(12.5), Json(1'000'000'000'001) }) {
        // The four values are too large, negative, fractional and again too large. The total and
        // the plan's price are read separately, so both are tried.
        EXPECT_THROW(OrderModel::fromJson(Json { { "total_amount", bad } }), std::invalid_argument) << bad.dump();
        EXPECT_THROW(
            OrderModel::fromJson(Json { { "plan", { { "id", 1 }, { "name", "P" }, { "onetime_price", bad } } } }),
            std::invalid_argument)
            << bad.dump();
    }
}

TEST(CouponNormalising, PlanIdsAndNumbers)
{
    // Text is split at commas, trimmed and freed of empty parts, so "1, 2,,3" gives three ids.
    // Numbers in a list become text; an empty text, a lone number and null all become null.
    const std::vector<std::pair<Json, Json>> ids {
        { "1, 2,,3", Json::array({ "1", "2", "3" }) },
        { Json::array({ 1, 2 }), Json::array({ "1", "2" }) },
        { "", Json() },
        { 5, Json() },
        { Json(), Json() },
    };
    for (const auto& [in, out] : ids)
        EXPECT_EQ(normalizeCouponJson(Json { { "limit_plan_ids", in } })["limit_plan_ids"], out) << in.dump();
    // Numbers and numeric text are rounded to whole ones: "12.5" gives 13 and 9.6 gives 10.
    // Unreadable text becomes null, and a boolean passes through unchanged.
    const std::vector<std::pair<Json, Json>> values {
        { "10", 10 }, { "12.5", 13 }, { 9.6, 10 }, { "ten", Json() }, { 7, 7 }, { true, true },
    };
    for (const auto& [in, out] : values)
        EXPECT_EQ(normalizeCouponJson(Json { { "value", in } })["value"], out) << in.dump();
    // The result is ignored here: what counts is that the argument keeps its text value.
    const Json original { { "value", "10" } };
    normalizeCouponJson(original);
    EXPECT_EQ(original["value"], "10");

    // Both panel kinds name the period limit "limit_period".
    const CouponModel coupon
        = CouponModel::fromJson(normalizeCouponJson(Json { { "limit_period", { "month_price" } } }));
    EXPECT_FALSE(coupon.show);
    EXPECT_EQ(coupon.limitPeriod, Json::array({ "month_price" }));
    // Only the name with the underscore is read; the camel-case spelling is ignored without an
    // error.
    EXPECT_TRUE(CouponModel::fromJson(Json { { "limitPeriod", { "month_price" } } }).limitPeriod.is_null());
}

// Runs each TEST_P above once per kind. The plain TEST cases are not affected.
INSTANTIATE_TEST_SUITE_P(BothKinds, OrderApiTest,
                         ::testing::Values(QStringLiteral("v2board"), QStringLiteral("xboard")), test::kindName);

} // namespace
