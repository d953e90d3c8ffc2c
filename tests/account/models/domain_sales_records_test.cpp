/*
 * Checks the sales records as plain values, with no store, key or clock involved: how codes and
 * prices are interpreted, how fees are rounded, and what the JSON looks like. The tests share no
 * state and can run in any order.
 */
#include "account/models/domain_invite.h"
#include "account/models/domain_notice.h"
#include "account/models/domain_order.h"
#include "account/models/domain_payment_method.h"
#include "account/models/domain_plan.h"

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::account;

TEST(DomainSalesRecordsTest, OrderStatusCodes)
{
    // Codes 0 to 4 have a status of their own; 5, -1 and 99 show that an unknown code becomes
    // pending instead of failing.
    const QList<std::pair<qint64, OrderStatus>> cases {
        { 0, OrderStatus::pending },   { 1, OrderStatus::processing }, { 2, OrderStatus::canceled },
        { 3, OrderStatus::completed }, { 4, OrderStatus::discounted }, { 5, OrderStatus::pending },
        { -1, OrderStatus::pending },  { 99, OrderStatus::pending },
    };
    for (const auto& [code, status] : cases)
        EXPECT_EQ(OrderStatusX::fromCode(code), status) << code;
    EXPECT_EQ(enumText(OrderStatus::canceled), QStringLiteral("OrderStatus.canceled"));
    EXPECT_EQ(OrderStatusX::label(OrderStatus::discounted), QStringLiteral("已折抵"));

    DomainOrder order;
    order.tradeNo = QStringLiteral("T1");
    order.totalAmount = 1990;
    order.status = OrderStatus::completed;
    order.createdAt = DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'000LL, true);
    const Json json = order.toJson();
    // The status is written by name, although it is read from the panel's numeric code by
    // fromCode.
    EXPECT_EQ(json.at("status"), "completed");
    // A date that is not set is written as null and not left out, so the list of keys below stays
    // the same.
    EXPECT_TRUE(json.at("paidAt").is_null());
    EXPECT_EQ(json.at("createdAt"), "2023-11-14T22:13:20.000Z");
    QStringList keys;
    // Walks the keys in the order toJson wrote them. The order is part of what is checked, so
    // moving a field in toJson fails here.
    for (const auto& [key, value] : json.items())
        keys << QString::fromStdString(key);
    EXPECT_EQ(keys.join(QLatin1Char(',')),
              QStringLiteral("tradeNo,planId,period,totalAmount,status,planName,createdAt,paidAt,metadata"));
}

TEST(DomainSalesRecordsTest, PlanHasPriceOnlyForAPositivePeriodPrice)
{
    DomainPlan plan;
    EXPECT_FALSE(plan.hasPrice());
    // The reset price does not count as the price of a period.
    plan.resetPrice = 5;
    EXPECT_FALSE(plan.hasPrice());
    // A price of 0 is treated like one that is not set; 1 is already enough.
    plan.monthlyPrice = 0;
    plan.yearlyPrice = 0;
    EXPECT_FALSE(plan.hasPrice());
    plan.threeYearPrice = 1;
    EXPECT_TRUE(plan.hasPrice());
}

TEST(DomainSalesRecordsTest, PaymentFees)
{
    struct Case {
        double percentage;
        Json metadata;
        double amount;
        double fee;
    };
    // Percentages apply to the amount, fixed fees are in cents, and the sum is rounded to whole
    // cents. So 10.00 at 2.5 % is 0.25, plus 30 cents makes 0.55; 9.99 at 0.6 % is 0.05994 and
    // becomes 0.06; half a cent goes up to 0.01. A null fixed fee counts as 0, and a fixed fee is
    // due even on an amount of 0.
    const QList<Case> cases {
        { 2.5, { { "handling_fee_fixed_cents", 30 } }, 10.00, 0.55 },
        { 0.6, Json::object(), 9.99, 0.06 },
        { 50, Json::object(), 0.01, 0.01 },
        { 0, Json::object(), 100, 0 },
        { 0, { { "handling_fee_fixed_cents", nullptr } }, 100, 0 },
        { 0, { { "handling_fee_fixed_cents", 100 } }, 0, 1.00 },
        { 0, { { "handling_fee_fixed_cents", 100 } }, 1234.56, 1.00 },
    };
    for (const Case& c : cases) {
        DomainPaymentMethod method;
        method.feePercentage = c.percentage;
        method.metadata = c.metadata;
        EXPECT_DOUBLE_EQ(DomainPaymentMethodX::calculateFee(method, c.amount), c.fee)
            << c.percentage << " " << c.metadata.dump() << " " << c.amount;
        EXPECT_EQ(DomainPaymentMethodX::hasFee(method), c.fee > 0);
    }
}

TEST(DomainSalesRecordsTest, ListsCompareInOrderAndRecordsWriteTheirDates)
{
    DomainNotice a;
    a.tags = QStringList { QStringLiteral("x"), QStringLiteral("y") };
    DomainNotice b = a;
    // The same tags in another order make the notices unequal.
    b.tags = QStringList { QStringLiteral("y"), QStringLiteral("x") };
    EXPECT_NE(a, b);

    DomainInvite invite;
    // The date is one second after the epoch, given in microseconds. The empty braces leave the
    // last two fields unset, which is why usedAt is null below.
    invite.codes.append(
        DomainInviteCode { QStringLiteral("abc"), 0, DateTime::fromMicrosecondsSinceEpoch(1'000'000, true), {}, {} });
    invite.stats.commissionRate = 10;
    const Json json = invite.toJson();
    EXPECT_EQ(json.at("codes").at(0).at("createdAt"), "1970-01-01T00:00:01.000Z");
    EXPECT_TRUE(json.at("codes").at(0).at("usedAt").is_null());
    EXPECT_TRUE(json.at("stats").is_object());
    EXPECT_EQ(json.at("stats").at("commissionRate"), 10.0);
}
