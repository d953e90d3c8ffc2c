// The price rules of the purchase page and the plan list, the plan card's
// readings of a plan, and the top-up amount: tables of the edge cases.

#include "payment/plan_listing.h"
#include "payment/price_calculator.h"
#include "payment/recharge_amount.h"

#include <gtest/gtest.h>

namespace kestivo::payment {
namespace {

using account::DomainPlan;

TEST(PriceRules, CouponVipDiscountAndTexts)
{
    struct Case {
        std::optional<qint64> type, value;
        double price, expected;
    };
    const Case coupons[] = {
        { {}, {}, 30, 30 }, { 1, 500, 30, 25 }, { 1, 5000, 30, 0 }, { 2, 15, 30, 25.5 }, { 2, 150, 30, 0 },
        { 3, 10, 30, 30 },  { 1, 500, -5, 0 },  { 1, 3000, 25, 0 }, { 2, 20, 30, 24 },
    };
    for (const auto& c : coupons)
        EXPECT_DOUBLE_EQ(PriceCalculator::calculateFinalPrice(c.type, c.value, c.price), c.expected)
            << c.price << " " << c.type.value_or(-1) << " " << c.value.value_or(-1);
    EXPECT_EQ(PriceCalculator::formatPrice(0), QStringLiteral("¥0.00"));
    EXPECT_EQ(PriceCalculator::formatPrice(19.9), QStringLiteral("¥19.90"));
    EXPECT_EQ(PriceCalculator::formatTraffic(100), QStringLiteral("100GB"));
    EXPECT_EQ(PriceCalculator::formatTraffic(1024), QStringLiteral("1.0TB"));
    EXPECT_EQ(PriceCalculator::formatTraffic(1536), QStringLiteral("1.5TB"));

    EXPECT_EQ(vipDiscountAmount(std::nullopt, 30), 0);
    EXPECT_EQ(vipDiscountAmount(0, 30), 0);
    EXPECT_EQ(vipDiscountAmount(10, 0), 0);
    EXPECT_DOUBLE_EQ(vipDiscountAmount(9.5, 30), 2.85);
    // 148.5 cents: the half goes up.
    EXPECT_DOUBLE_EQ(vipDiscountAmount(15, 9.90), 1.49);
    EXPECT_DOUBLE_EQ(vipDiscountAmount(10, 19.99), 2.00);
    EXPECT_EQ(formatRate(10), QStringLiteral("10"));
    EXPECT_EQ(formatRate(9.5), QStringLiteral("9.5"));
}

TEST(PriceRules, BreakdownTakesTheVipDiscountAfterTheCouponThenTheBalance)
{
    // Coupon 3 off 30, VIP 10 % of 27, balance 5.
    const PriceBreakdown both = priceBreakdown(30, 27, 3, 5, 10);
    ASSERT_TRUE(both.couponDiscount);
    EXPECT_DOUBLE_EQ(both.vipDiscount, 2.7);
    EXPECT_DOUBLE_EQ(both.afterDiscount, 24.3);
    EXPECT_DOUBLE_EQ(both.amountDue, 19.3);
    EXPECT_DOUBLE_EQ(*both.balanceUsed, 5);
    EXPECT_FALSE(both.balanceLeft);

    const PriceBreakdown plain = priceBreakdown(20, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_FALSE(plain.showsOriginal());
    EXPECT_DOUBLE_EQ(plain.amountDue, 20);
    EXPECT_FALSE(plain.balanceUsed);

    const PriceBreakdown covered = priceBreakdown(20, std::nullopt, std::nullopt, 30, std::nullopt);
    EXPECT_DOUBLE_EQ(covered.amountDue, 0);
    EXPECT_DOUBLE_EQ(*covered.balanceUsed, 20);
    EXPECT_DOUBLE_EQ(*covered.balanceLeft, 10);

    // An accepted coupon worth nothing shows no coupon row.
    EXPECT_FALSE(priceBreakdown(20, 20, 0, std::nullopt, std::nullopt).couponDiscount);
}

DomainPlan plan(std::initializer_list<std::pair<std::optional<double> DomainPlan::*, double>> prices)
{
    DomainPlan p;
    for (const auto& [field, price] : prices)
        p.*field = price;
    return p;
}

TEST(PlanListing, LowestPricePeriodFiltersAndBadges)
{
    const DomainPlan freeMonth = plan({ { &DomainPlan::monthlyPrice, 0 }, { &DomainPlan::yearlyPrice, 100 } });
    EXPECT_TRUE(freeMonth.hasPrice());
    EXPECT_EQ(lowestPriceText(freeMonth), QStringLiteral("0.00"));
    EXPECT_EQ(lowestPricePeriodKey(freeMonth)->name(), QStringLiteral("periodMonth"));

    const DomainPlan freeOnce = plan({ { &DomainPlan::onetimePrice, 0 } });
    EXPECT_FALSE(freeOnce.hasPrice());
    EXPECT_TRUE(planMatchesFilter(freeOnce, PlanFilter::all));
    EXPECT_TRUE(planMatchesFilter(freeOnce, PlanFilter::onetime));
    EXPECT_FALSE(planMatchesFilter(freeOnce, PlanFilter::periodic));

    const DomainPlan tie = plan(
        { { &DomainPlan::monthlyPrice, 10 }, { &DomainPlan::quarterlyPrice, 25 }, { &DomainPlan::onetimePrice, 10 } });
    EXPECT_EQ(lowestPriceText(tie), QStringLiteral("10.00"));
    EXPECT_EQ(lowestPricePeriodKey(tie)->name(), QStringLiteral("xboardOneTimePayment"));
    EXPECT_EQ(lowestPriceText(DomainPlan {}), QStringLiteral("-"));
    EXPECT_FALSE(lowestPricePeriodKey(DomainPlan {}));

    const QColor fallback(0xE8, 0x54, 0x2F);
    EXPECT_EQ(planHexColor(QStringLiteral("e8542f"), Qt::black), fallback);
    EXPECT_EQ(planHexColor(QStringLiteral("#80FF0000"), Qt::black), QColor(255, 0, 0, 0x80));
    EXPECT_EQ(planHexColor(QStringLiteral("red"), fallback), fallback);
    EXPECT_EQ(planHexColor(std::nullopt, fallback), fallback);

    DomainPlan badged;
    badged.metadata = Json { { "label", { { "text", " Hot " }, { "background", "zz" } } } };
    const auto badge = planBadge(badged);
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->text, QStringLiteral("Hot"));
    EXPECT_EQ(badge->background, fallback);
    EXPECT_EQ(badge->textColor, QColor(Qt::white));
    badged.metadata = Json { { "label", { { "text", "  " } } } };
    EXPECT_FALSE(planBadge(badged));
}

TEST(PlanListing, PeriodsInOrderOnlyForPresentPrices)
{
    const DomainPlan p = plan({ { &DomainPlan::resetPrice, 9.99 }, { &DomainPlan::monthlyPrice, 0 } });
    const auto periods = availablePeriods(p);
    ASSERT_EQ(periods.size(), 2);
    EXPECT_EQ(periods.at(0).period, QStringLiteral("month_price"));
    EXPECT_EQ(periods.at(1).period, QStringLiteral("reset_price"));
    EXPECT_EQ(periods.at(1).label.name(), QStringLiteral("resetPackage"));
    EXPECT_TRUE(availablePeriods(DomainPlan {}).isEmpty());
}

TEST(RechargeAmount, WhatIsTypedAndWhatItIsWorth)
{
    for (const char* accepted : { "", ".", "12", "12.", "12.34", "1234567", "1234567.89", ".5" })
        EXPECT_TRUE(rechargeInputAccepted(QString::fromLatin1(accepted))) << accepted;
    for (const char* refused : { "12.345", "12345678", "1,5", "-1", "1e5", " 1", "１" })
        EXPECT_FALSE(rechargeInputAccepted(QString::fromUtf8(refused))) << refused;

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
