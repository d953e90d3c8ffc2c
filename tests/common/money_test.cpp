// Whole-cent money: reading a panel's amount and writing one on screen.

#include "common/money.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestivo;

namespace {

TEST(Money, PriceReaderTakesWholeCentsInRangeOnly)
{
    const std::vector<std::pair<Json, std::optional<qint64>>> cases {
        { Json(0), 0 },
        { Json(1999), 1999 },
        { Json(1998.9999999999998), 1999 },
        { Json("1999"), 1999 },
        { Json(" 500 "), 500 },
        { Json(1e3), 1000 },
        { Json(kMaxPriceCents), kMaxPriceCents },
        { Json(kMaxPriceCents + 1), std::nullopt },
        { Json(1e30), std::nullopt },
        { Json(-1), std::nullopt },
        { Json(-0.5), std::nullopt },
        { Json(12.5), std::nullopt },
        { Json("12.5"), std::nullopt },
        { Json("1e999"), std::nullopt },
        { Json("nan"), std::nullopt },
        { Json("letters"), std::nullopt },
        { Json(true), std::nullopt },
        { Json(), std::nullopt },
        { Json(std::numeric_limits<unsigned long long>::max()), std::nullopt },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(readPriceCents(input), expected) << input.dump();
}

TEST(Money, CentsAreWrittenByIntegerArithmetic)
{
    const std::vector<std::pair<qint64, QString>> cases {
        { 0, QStringLiteral("0.00") },
        { 5, QStringLiteral("0.05") },
        { 1999, QStringLiteral("19.99") },
        { 500, QStringLiteral("5.00") },
        { (qint64(1) << 53) + 1, QStringLiteral("90071992547409.93") },
        { -1999, QStringLiteral("-19.99") },
        { std::numeric_limits<qint64>::min(), QStringLiteral("-92233720368547758.08") },
    };
    for (const auto& [cents, expected] : cases)
        EXPECT_EQ(centsText(cents), expected) << cents;
    EXPECT_EQ(yuanSignText(1990), QStringLiteral("¥19.90"));
}

TEST(Money, YuanAsARealBecomeCentsWhenTheyAreAPrice)
{
    EXPECT_EQ(centsOfYuan(19.99), 1999);
    EXPECT_EQ(centsOfYuan(0.005), 1);
    EXPECT_EQ(centsOfYuan(1e10), kMaxPriceCents);
    EXPECT_EQ(centsOfYuan(1e10 + 0.01), std::nullopt);
    EXPECT_EQ(centsOfYuan(-0.01), std::nullopt);
    EXPECT_EQ(centsOfYuan(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(centsOfYuan(1e308), std::nullopt);
}

} // namespace
