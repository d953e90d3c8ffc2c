/*
 * Checks how a traffic figure is chosen from several sources, what is derived from it and how it
 * is shown. Small builders make a plan, a profile header and a user with just the fields that
 * matter, and resolve() turns them into one figure with its source. Other tests construct the
 * figure directly to reach limits that are awkward to get through a source. The tests share no
 * changing state and can run in any order.
 */
#include "subscription/traffic_usage.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kestivo;
using namespace kestivo::subscription;

namespace {

constexpr qint64 kGiB = 1024LL * 1024 * 1024;

// The usage flag is set apart from the byte counts, so a plan can carry figures and still be
// marked as having no usage data, which moves it down the order of sources.
account::DomainSubscription plan(qint64 limit, qint64 up, qint64 down, bool hasUsage)
{
    account::DomainSubscription p;
    p.planId = 1;
    p.transferLimit = limit;
    p.uploadedBytes = up;
    p.downloadedBytes = down;
    p.hasUsageData = hasUsage;
    return p;
}

SubscriptionInfo header(qint64 up, qint64 down, qint64 total)
{
    SubscriptionInfo h;
    h.upload = up;
    h.download = down;
    h.total = total;
    return h;
}

account::DomainUser user(qint64 limit)
{
    account::DomainUser u;
    u.transferLimit = limit;
    return u;
}

} // namespace

// The rows fix the order: a plan with usage data, a header with a non-zero figure, a plan without
// usage data, then the user's quota alone. A header of zeros is passed over, and a quota of 0
// counts as none.
TEST(TrafficUsageTest, ResolvesFromTheBestSourceAtHand)
{
    const struct {
        const char* name;
        std::optional<account::DomainSubscription> plan;
        std::optional<SubscriptionInfo> profile;
        std::optional<account::DomainUser> user;
        TrafficUsage expected;
    } cases[] = {
        { "plan with usage beats header", plan(100, 10, 20, true), header(1, 2, 50), user(7),
          TrafficUsage(30, 100, TrafficSource::api) },
        { "header with figures beats plan without usage", plan(100, 10, 20, false), header(1, 2, 50), std::nullopt,
          TrafficUsage(3, 50, TrafficSource::profileHeader) },
        { "header with only an upload has figures", std::nullopt, header(5, 0, 0), std::nullopt,
          TrafficUsage(5, 0, TrafficSource::profileHeader) },
        { "empty header falls to plan without usage", plan(100, 10, 20, false), header(0, 0, 0), std::nullopt,
          TrafficUsage(30, 100, TrafficSource::api) },
        { "quota only", std::nullopt, std::nullopt, user(50 * kGiB),
          TrafficUsage(0, 50 * kGiB, TrafficSource::quotaOnly) },
        { "user without quota", std::nullopt, header(0, 0, 0), user(0), kNoTrafficUsage },
        { "nothing", std::nullopt, std::nullopt, std::nullopt, kNoTrafficUsage },
    };
    for (const auto& c : cases) {
        const TrafficUsage got = TrafficUsage::resolve(c.plan, c.profile, c.user);
        EXPECT_EQ(got, c.expected) << c.name << ": " << got.toString().toStdString();
    }
}

TEST(TrafficUsageTest, DerivesRemainingProgressAndWarnings)
{
    // Low starts at exactly nine tenths: 899 of 1000 is not low, 900 is. An exhausted figure is
    // not also low. With a total of 0 there is no limit to reach, so 50 used is neither exhausted
    // nor low. Progress stays between 0 and 1 and remaining never drops below 0, as 150 of 100 and
    // -20 of 100 show.
    const struct {
        qint64 used;
        qint64 total;
        bool exhausted;
        bool low;
        qint64 remaining;
        double progress;
    } cases[] = {
        { 100 * kGiB, 100 * kGiB, true, false, 0, 1.0 },
        { 95, 100, false, true, 5, 0.95 },
        { 899, 1000, false, false, 101, 0.899 },
        { 900, 1000, false, true, 100, 0.9 },
        { 0, 0, false, false, 0, 0.0 },
        { 50, 0, false, false, 0, 0.0 },
        { 150, 100, true, false, 0, 1.0 },
        { -20, 100, false, false, 100, 0.0 },
    };
    for (const auto& c : cases) {
        const TrafficUsage u(c.used, c.total, TrafficSource::api);
        // Names the row in the failure message, since the checks below do not print its figures.
        SCOPED_TRACE(u.toString().toStdString());
        EXPECT_EQ(u.exhausted(), c.exhausted);
        EXPECT_EQ(u.low(), c.low);
        EXPECT_EQ(u.remaining(), c.remaining);
        EXPECT_DOUBLE_EQ(u.progress(), c.progress);
    }
    EXPECT_EQ(TrafficUsage(0, 0, TrafficSource::none).formattedTotal(), QStringLiteral("\u2014"));
    // The product is computed as int; 536870912 still fits.
    const TrafficUsage half(512 * 1024 * 1024, kGiB, TrafficSource::profileHeader);
    EXPECT_EQ(half.formattedUsed(), QStringLiteral("512 MB"));
    EXPECT_EQ(half.formattedTotal(), QStringLiteral("1 GB"));
    EXPECT_EQ(half.formattedRemaining(), QStringLiteral("512 MB"));
    EXPECT_EQ(half.toString(),
              QStringLiteral("TrafficUsage(used: 536870912, total: 1073741824, source: profileHeader)"));
}

TEST(TrafficUsageTest, HugeFiguresFromThePanelSaturateInsteadOfWrapping)
{
    // Uploads and downloads that together pass the largest count stay used up.
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    // Wrapped around, this sum would be -22 and an overused plan would look unused.
    const TrafficUsage fromPlan = TrafficUsage::resolve(plan(100 * kGiB, max - 10, max - 10, true));
    EXPECT_EQ(fromPlan.used(), max);
    EXPECT_TRUE(fromPlan.exhausted());
    EXPECT_EQ(fromPlan.remaining(), 0);
    const TrafficUsage fromHeader = TrafficUsage::resolve(std::nullopt, header(max, max, 100 * kGiB));
    EXPECT_EQ(fromHeader.used(), max);
    EXPECT_TRUE(fromHeader.exhausted());
    // A negative figure uses nothing up, and takes nothing off the other.
    const TrafficUsage negative = TrafficUsage(std::numeric_limits<qint64>::min(), 100 * kGiB, TrafficSource::api);
    // Subtracting the smallest count from the total would overflow, so the negative figure has to
    // become 0 first.
    EXPECT_EQ(negative.remaining(), 100 * kGiB);
    // Each part is raised to 0 before adding: 0 + 100 gives 100, where a plain sum would give 50.
    EXPECT_EQ(TrafficUsage::resolve(plan(100, -50, 100, true)).used(), 100);
}

// Units step by 1024, so 1023 stays in bytes. Decimals shrink as the number grows: two below 10
// (1.25 MB), one at 10.5 KB, none at 123.4, which shows as 123 KB. Trailing zeros are dropped, and
// TB is the largest unit, so 5 × 1024 TB shows as 5120 TB.
TEST(TrafficUsageTest, FormatsByteCounts)
{
    const struct {
        double bytes;
        const char* text;
    } cases[] = {
        { -1, "0 B" },
        { 0, "0 B" },
        { 512, "512 B" },
        { 1023, "1023 B" },
        { 1024, "1 KB" },
        { 1536, "1.5 KB" },
        { 10.5 * 1024, "10.5 KB" },
        { 1.25 * 1024 * 1024, "1.25 MB" },
        // 2 decimals below 10, then rounded: 1.999 GB shows as 2
        { 1.999 * kGiB, "2 GB" },
        { 123.4 * 1024, "123 KB" },
        { double(kGiB), "1 GB" },
        { 10.0 * kGiB, "10 GB" },
        { 5.0 * 1024 * 1024 * kGiB, "5120 TB" },
        { 0.5, "0.5 B" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrafficUsage::format(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
    // A whole-number count of 10 × 1073741824 bytes reads the same as the floating-point row
    // above.
    EXPECT_EQ(TrafficUsage::format(qint64(10737418240)), QStringLiteral("10 GB"));
}
