/*
 * Pins the small rules and constants that requests and background tasks share: cleaning header
 * values, finding the subscription header, the default user agent, delay timeouts, retry delays
 * and refresh times. Most checks are tables of input and expected value, chosen on both sides of a
 * limit. The functions are called directly, with no network, and the refresh rule gets its current
 * time as an argument.
 */
#include "common/constant.h"
#include "common/http_headers.h"
#include "common/package_info.h"

#include <gtest/gtest.h>

using namespace kestivo;
using namespace std::chrono_literals;

TEST(HttpHeaders, SanitizeHeaderValue)
{
    EXPECT_EQ(sanitizeHeaderValue(QStringLiteral(" Zuvi/v1.0 (x86_64; ~!)")), " Zuvi/v1.0 (x86_64; ~!)");
    // The literal is split after \x7f because a hex escape takes every hex digit that follows, and
    // "d" is one. Tab, CR, LF and DEL each become one "?".
    EXPECT_EQ(sanitizeHeaderValue(QStringLiteral("a\tb\r\nc\x7f"
                                                 "d")),
              "a?b??c?d");
    // One "?" per UTF-16 unit: an emoji outside the BMP becomes two.
    EXPECT_EQ(sanitizeHeaderValue(QStringLiteral("é中🙂")), "????");
}

TEST(HttpHeaders, SubscriptionUserinfo)
{
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    const QByteArray value = "upload=1; download=2; total=3; expire=4";
    // The lookup has two stages: first the exact name in any case, then names that end in it, in
    // list order. A blank value counts as absent in both, so the search goes on past it.
    const struct {
        const char* name;
        Headers headers;
        std::optional<QByteArray> expected;
    } cases[] = {
        { "exact name, any case", { { "Content-Type", "text/plain" }, { "Subscription-UserInfo", value } }, value },
        { "exact name wins over an earlier prefixed one",
          { { "X-Subscription-Userinfo", "upload=9" }, { "subscription-userinfo", value } },
          value },
        { "blank exact name falls back to a prefixed one",
          { { "subscription-userinfo", "  " }, { "x-vendor-subscription-userinfo", value } },
          value },
        { "first usable prefixed header in order",
          { { "a-subscription-userinfo", "" },
            { "b-subscription-userinfo", value },
            { "c-subscription-userinfo", "x" } },
          value },
        { "names that only contain it do not count", { { "subscription-userinfo-v2", value } }, std::nullopt },
        { "none", {}, std::nullopt },
    };
    for (const auto& c : cases) {
        const auto got = readSubscriptionUserinfo(c.headers);
        // Kept optional on both sides, so a missing header and an empty value would not compare as
        // equal.
        const auto gotBytes = got ? std::optional<QByteArray>(got->toUtf8()) : std::nullopt;
        EXPECT_EQ(gotBytes, c.expected) << c.name;
    }
}

TEST(HttpHeaders, DefaultUserAgent)
{
    PackageInfo info;
    info.version = QStringLiteral("2.4.1");
    EXPECT_EQ(info.ua(), "Zuvi/v2.4.1");
    // The running build's version is not fixed here, so only the prefix and a non-empty version
    // are checked.
    EXPECT_TRUE(PackageInfo::current().ua().startsWith(QStringLiteral("Zuvi/v")));
    EXPECT_GT(PackageInfo::current().version.size(), 0);
}

TEST(SharedConstants, PseudoOutboundsAndDelayTimeouts)
{
    // Names match in any case but as a whole: "REJECT-" below is an ordinary name, and so is an
    // empty one.
    for (const auto* name : { "DIRECT", "reject", "reject-drop", "Compatible", "PASS" })
        EXPECT_TRUE(isPseudoOutbound(QString::fromLatin1(name))) << name;
    for (const auto* name : { "Proxy", "🇭🇰 HK 01", "REJECT-", "" })
        EXPECT_FALSE(isPseudoOutbound(QString::fromUtf8(name))) << name;

    // Again any case and the whole word: "hysteria3" below falls back to 5000, like any other
    // unlisted type.
    for (const auto* type : { "tuic", "Hysteria", "HYSTERIA2" })
        EXPECT_EQ(delayTimeoutForType(QString::fromLatin1(type)), 12000) << type;
    for (const auto* type : { "vmess", "hysteria3", "" })
        EXPECT_EQ(delayTimeoutForType(QString::fromLatin1(type)), 5000) << type;
}

TEST(SharedConstants, AutoTaskBackoff)
{
    // The delay starts at 20 minutes and doubles with each failure up to 360: the fifth gives 20 *
    // 16 = 320, and the sixth would give 640 but is capped. Zero or negative counts mean no delay.
    const std::pair<int, std::chrono::minutes> cases[] = {
        { -3, 0min }, { 0, 0min }, { 1, 20min }, { 2, 40min }, { 5, 320min }, { 6, 360min }, { 9, 360min },
    };
    for (const auto& [failures, delay] : cases)
        EXPECT_EQ(autoTaskBackoff(failures), delay) << failures;
}

TEST(SharedConstants, ProfileRefreshAndLegacyTestUrl)
{
    const auto last = DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'000LL);
    const auto at = [&](qint64 seconds) {
        return DateTime::fromMicrosecondsSinceEpoch(last.microsecondsSinceEpoch() + seconds * 1'000'000);
    };
    // A profile with no earlier refresh is not due, however late it is. Otherwise the limit is
    // 3600 seconds, itself included.
    EXPECT_FALSE(isProfileActiveRefreshDue(std::nullopt, at(99999)));
    EXPECT_FALSE(isProfileActiveRefreshDue(last, at(3599)));
    EXPECT_TRUE(isProfileActiveRefreshDue(last, at(3600)));
    EXPECT_FALSE(isProfileActiveRefreshDue(last, at(-7200))) << "a clock set back is not due";

    // Outer blanks, letter case and the choice of http or https do not matter, but the rest must
    // match entirely: an added "?x" makes it a different address.
    EXPECT_TRUE(isLegacyDefaultTestUrl(QStringLiteral("  HTTPS://www.gstatic.com/generate_204 ")));
    EXPECT_TRUE(isLegacyDefaultTestUrl(QStringLiteral("http://www.gstatic.com/generate_204")));
    EXPECT_FALSE(isLegacyDefaultTestUrl(QStringLiteral("https://www.gstatic.com/generate_204?x")));
    EXPECT_FALSE(isLegacyDefaultTestUrl(QStringLiteral("https://cp.cloudflare.com/generate_204")));
}

TEST(SharedConstants, VisualConstants)
{
    EXPECT_EQ(commonFilter(), (BlurFilter { 5.0, 5.0, FilterEdgeMode::mirror }));
    EXPECT_DOUBLE_EQ(kHeaderHeight, 40.0);
    const auto scale = defaultTextScaleFactor();
    // The factor has no fixed expected value, so the test asks that it be positive and the same on
    // a second call.
    EXPECT_GT(scale, 0.0);
    EXPECT_DOUBLE_EQ(defaultTextScaleFactor(), scale);
}
