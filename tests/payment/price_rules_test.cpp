// The price rules of the purchase page and the plan list, the plan card's
// readings of a plan, and the top-up amount: tables of the edge cases.

#include "payment/plan_listing.h"
#include "payment/price_calculator.h"
#include "payment/recharge_amount.h"

#include "common/money.h"

#include <gtest/gtest.h>

#include <limits>

namespace kestivo::payment {
namespace {

using account::DomainPlan;

TEST(PriceRules, CouponVipDiscountAndTexts)
{
    // Cents; none: terms no coupon can have, refused instead of raising the price.
    struct Case {
        // Type 1 takes the value off in cents and type 2 takes it off as a percentage: 15 % of
        // 3000 is 450, which leaves 2550. Type 3 stands for a type the rules give no meaning to,
        // and the price passes through unchanged, as it does with no coupon.
        std::optional<qint64> type, value;
        qint64 price;
        // An empty optional means the coupon is refused, which is not the same as 0, a price fully
        // covered. A fixed amount larger than the price ends at 0, while a percentage above 100 or
        // a negative value is refused.
        std::optional<qint64> expected;
    };
    const Case coupons[] = {
        { {}, {}, 3000, 3000 },
        { 1, 500, 3000, 2500 },
        { 1, 5000, 3000, 0 },
        { 2, 15, 3000, 2550 },
        { 2, 15, 999, 849 }, // 149.85 cents off: the nearest cent
        { 2, 100, 3000, 0 },
        { 3, 10, 3000, 3000 },
        { 1, 500, -500, 0 },
        { 1, 3000, 2500, 0 },
        { 2, 20, 3000, 2400 },
        { 1, -500, 3000, std::nullopt },
        { 2, -20, 3000, std::nullopt },
        { 2, 150, 3000, std::nullopt },
        { 1, std::numeric_limits<qint64>::max(), 3000, std::nullopt },
        { 2, 50, kMaxPriceCents, kMaxPriceCents / 2 },
    };
    // Both sides are optionals, so a refusal only equals a refusal and can never pass as a price
    // of 0. In the failure text an absent type or value prints as -1.
    for (const auto& c : coupons)
        EXPECT_EQ(PriceCalculator::calculateFinalPrice(c.type, c.value, c.price), c.expected)
            << c.price << " " << c.type.value_or(-1) << " " << c.value.value_or(-1);
    EXPECT_EQ(PriceCalculator::formatPrice(0), QStringLiteral("¥0.00"));
    EXPECT_EQ(PriceCalculator::formatPrice(1990), QStringLiteral("¥19.90"));
    // 2^53 + 1 is the first whole number a double cannot hold. A formatter that went through
    // floating point would end in .92 here, so this row pins integer arithmetic on cents.
    EXPECT_EQ(PriceCalculator::formatPrice((qint64(1) << 53) + 1), QStringLiteral("¥90071992547409.93"));
    EXPECT_EQ(PriceCalculator::formatTraffic(100), QStringLiteral("100GB"));
    // The unit changes at 1024 GB, not 1000, and the terabyte form keeps one decimal: 1536 / 1024
    // gives 1.5.
    EXPECT_EQ(PriceCalculator::formatTraffic(1024), QStringLiteral("1.0TB"));
    EXPECT_EQ(PriceCalculator::formatTraffic(1536), QStringLiteral("1.5TB"));

    // Each row is the rate in percent, the price in cents and the discount in cents, not the price
    // that remains. 9.5 % of 3000 is 285, and 10 % of 1999 is 199.9, which rounds to 200.
    const std::vector<std::tuple<std::optional<double>, qint64, qint64>> vip {
        { std::nullopt, 3000, 0 },
        { 0, 3000, 0 },
        { 10, 0, 0 },
        { 9.5, 3000, 285 },
        { 15, 990, 149 }, // 148.5 cents: the half goes up
        { 10, 1999, 200 },
        { 100, 1999, 1999 },
        // A rate outside 0..100 % is no rate: nothing off, never "¥nan" or a negative price.
        { 100.5, 1999, 0 },
        { -10, 1999, 0 },
        { 1e308, 1999, 0 },
        { std::numeric_limits<double>::quiet_NaN(), 1999, 0 },
        { std::numeric_limits<double>::infinity(), 1999, 0 },
    };
    for (const auto& [rate, price, expected] : vip)
        EXPECT_EQ(vipDiscountAmount(rate, price), expected) << rate.value_or(-1) << " " << price;
    // A whole rate is written without a decimal part, and a fractional one keeps its digits.
    EXPECT_EQ(formatRate(10), QStringLiteral("10"));
    EXPECT_EQ(formatRate(9.5), QStringLiteral("9.5"));
}

TEST(PriceRules, BreakdownTakesTheVipDiscountAfterTheCouponThenTheBalance)
{
    // Coupon 3 off 30, VIP 10 % of 27, balance 5.
    const PriceBreakdown both = priceBreakdown(3000, 2700, 300, 500, 10);
    ASSERT_TRUE(both.couponDiscount);
    // The VIP rate applies to the 2700 left after the coupon, giving 270. Taken from the full 3000
    // it would be 300, and the amounts below would be off by 30.
    EXPECT_EQ(both.vipDiscount, 270);
    EXPECT_EQ(both.afterDiscount, 2430);
    // The balance comes off last: 2430 - 500 = 1930.
    EXPECT_EQ(both.amountDue, 1930);
    EXPECT_EQ(*both.balanceUsed, 500);
    // Nothing remains of a balance that is used up, so the remainder is absent instead of 0.
    EXPECT_FALSE(both.balanceLeft);

    const PriceBreakdown plain = priceBreakdown(2000, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_FALSE(plain.showsOriginal());
    EXPECT_EQ(plain.amountDue, 2000);
    // With no balance passed in, the used amount is absent, which keeps "no balance" apart from a
    // balance of which 0 was spent.
    EXPECT_FALSE(plain.balanceUsed);

    const PriceBreakdown covered = priceBreakdown(2000, std::nullopt, std::nullopt, 3000, std::nullopt);
    EXPECT_EQ(covered.amountDue, 0);
    // Only as much balance is used as the price needs: 2000 of 3000, which leaves 1000 and an
    // amount due of 0.
    EXPECT_EQ(*covered.balanceUsed, 2000);
    EXPECT_EQ(*covered.balanceLeft, 1000);

    // An accepted coupon worth nothing shows no coupon row.
    EXPECT_FALSE(priceBreakdown(2000, 2000, 0, std::nullopt, std::nullopt).couponDiscount);
    // A price after the coupon above the price is no discount: the price stands.
    const PriceBreakdown raised = priceBreakdown(2000, 2500, -500, std::nullopt, std::nullopt);
    EXPECT_FALSE(raised.couponDiscount);
    EXPECT_EQ(raised.amountDue, 2000);
    // 2^53 + 1 cents stay exact through the breakdown.
    EXPECT_EQ(priceBreakdown((qint64(1) << 53) + 1, std::nullopt, std::nullopt, std::nullopt, 0).amountDue,
              (qint64(1) << 53) + 1);
}

// Builds a plan with just the listed prices, each named by a pointer to its member. Unlisted
// prices stay unset, which matters because a price of 0 means free and an unset one means not
// offered.
DomainPlan plan(std::initializer_list<std::pair<std::optional<qint64> DomainPlan::*, qint64>> prices)
{
    DomainPlan p;
    for (const auto& [field, price] : prices)
        p.*field = price;
    return p;
}

TEST(PlanListing, LowestPricePeriodFiltersAndBadges)
{
    const DomainPlan freeMonth = plan({ { &DomainPlan::monthlyPrice, 0 }, { &DomainPlan::yearlyPrice, 10000 } });
    // A monthly price of 0 counts as a price and beats the yearly 10000; treating 0 as missing
    // would show 100.00 instead.
    EXPECT_TRUE(freeMonth.hasPrice());
    EXPECT_EQ(lowestPriceText(freeMonth), QStringLiteral("0.00"));
    EXPECT_EQ(lowestPricePeriodKey(freeMonth)->name(), QStringLiteral("periodMonth"));

    const DomainPlan freeOnce = plan({ { &DomainPlan::onetimePrice, 0 } });
    // hasPrice does not count a one-time price, yet the plan still passes the filters for all and
    // for one-time plans. The two questions cannot stand in for each other.
    EXPECT_FALSE(freeOnce.hasPrice());
    EXPECT_TRUE(planMatchesFilter(freeOnce, PlanFilter::all));
    EXPECT_TRUE(planMatchesFilter(freeOnce, PlanFilter::onetime));
    EXPECT_FALSE(planMatchesFilter(freeOnce, PlanFilter::periodic));

    // Prices are compared as they stand, not per month: 2500 a quarter is about 833 a month, yet
    // 1000 is the lowest. Between equal prices the one-time period wins over the monthly one.
    const DomainPlan tie = plan({ { &DomainPlan::monthlyPrice, 1000 },
                                  { &DomainPlan::quarterlyPrice, 2500 },
                                  { &DomainPlan::onetimePrice, 1000 } });
    EXPECT_EQ(lowestPriceText(tie), QStringLiteral("10.00"));
    EXPECT_EQ(lowestPricePeriodKey(tie)->name(), QStringLiteral("xboardOneTimePayment"));
    EXPECT_EQ(lowestPriceText(DomainPlan {}), QStringLiteral("-"));
    // A plan without prices has no period key, so callers must check the result before using it;
    // the price text falls back to a dash.
    EXPECT_FALSE(lowestPricePeriodKey(DomainPlan {}));
    const DomainPlan huge = plan({ { &DomainPlan::monthlyPrice, (qint64(1) << 53) + 1 } });
    EXPECT_EQ(lowestPriceText(huge), QStringLiteral("90071992547409.93"));

    const QColor fallback(0xE8, 0x54, 0x2F);
    // The leading # is optional and the hex digits may be lower case. With eight digits the first
    // pair is the alpha, so 80FF0000 is red at alpha 0x80.
    EXPECT_EQ(planHexColor(QStringLiteral("e8542f"), Qt::black), fallback);
    EXPECT_EQ(planHexColor(QStringLiteral("#80FF0000"), Qt::black), QColor(255, 0, 0, 0x80));
    // Colour names are not accepted, although QColor itself knows "red"; anything that is not hex
    // digits gives the fallback.
    EXPECT_EQ(planHexColor(QStringLiteral("red"), fallback), fallback);
    EXPECT_EQ(planHexColor(std::nullopt, fallback), fallback);

    DomainPlan badged;
    badged.metadata = Json { { "label", { { "text", " Hot " }, { "background", "zz" } } } };
    const auto badge = planBadge(badged);
    ASSERT_TRUE(badge);
    // The text is trimmed before use. The unreadable background gives the badge its default
    // colour, which equals the fallback declared above, and the missing text colour becomes white.
    EXPECT_EQ(badge->text, QStringLiteral("Hot"));
    EXPECT_EQ(badge->background, fallback);
    EXPECT_EQ(badge->textColor, QColor(Qt::white));
    badged.metadata = Json { { "label", { { "text", "  " } } } };
    // A label with only spaces is empty once trimmed, so there is no badge at all.
    EXPECT_FALSE(planBadge(badged));
}

TEST(PlanListing, PeriodsInOrderOnlyForPresentPrices)
{
    const DomainPlan p = plan({ { &DomainPlan::resetPrice, 999 }, { &DomainPlan::monthlyPrice, 0 } });
    const auto periods = availablePeriods(p);
    // An ASSERT, because the lines below index into the list and must not run on a shorter one.
    // The free month is listed, since a price of 0 is present.
    ASSERT_EQ(periods.size(), 2);
    EXPECT_EQ(periods.at(0).period, QStringLiteral("month_price"));
    EXPECT_EQ(periods.at(1).period, QStringLiteral("reset_price"));
    EXPECT_EQ(periods.at(1).label.name(), QStringLiteral("resetPackage"));
    EXPECT_EQ(periods.at(1).price, 999);
    EXPECT_TRUE(availablePeriods(DomainPlan {}).isEmpty());
}

TEST(RechargeAmount, WhatIsTypedAndWhatItIsWorth)
{
    // This checks text while it is being typed, so unfinished forms such as "." and "12." must
    // pass. The limits are seven digits before the point and two after it.
    for (const char* accepted : { "", ".", "12", "12.", "12.34", "1234567", "1234567.89", ".5" })
        EXPECT_TRUE(rechargeInputAccepted(QString::fromLatin1(accepted))) << accepted;
    // The last entry is a full-width digit, which is why this list is decoded as UTF-8 and the one
    // above as Latin-1.
    for (const char* refused : { "12.345", "12345678", "1,5", "-1", "1e5", " 1", "１" })
        EXPECT_FALSE(rechargeInputAccepted(QString::fromUtf8(refused))) << refused;

    // Input the field accepts may still be worth no amount: "." and "0" give none, and neither
    // does 99999.99, since 99999.98 is the highest accepted here. The conversion does not rely on
    // the input check, so 0.005 is rounded up to 1 cent.
    const std::pair<const char*, std::optional<qint64>> amounts[] = {
        { "", std::nullopt }, { ".", std::nullopt },   { "0", std::nullopt },        { "0.00", std::nullopt },
        { "0.01", 1 },        { "99999.98", 9999998 }, { "99999.99", std::nullopt }, { "9999999", std::nullopt },
        { "100", 10000 },     { "0.005", 1 },          { "abc", std::nullopt },
    };
    for (const auto& [text, cents] : amounts)
        EXPECT_EQ(rechargeAmountInCents(QString::fromLatin1(text)), cents) << text;
}

} // namespace
} // namespace kestivo::payment
