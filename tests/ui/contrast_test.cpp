#include "ui/contrast.h"
#include "ui/hct.h"
#include "ui/temperature_cache.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::contrast;

TEST(Contrast, RatiosAndTheTonesThatReachThem)
{
    EXPECT_NEAR(ratioOfTones(100, 0), 21.0, 1e-9);
    EXPECT_NEAR(ratioOfTones(0, 100), 21.0, 1e-9);
    EXPECT_NEAR(ratioOfTones(50, 50), 1.0, 1e-9);

    for (const double tone : { 0.0, 20.0, 40.0 }) {
        const double up = lighter(tone, 4.5);
        ASSERT_GE(up, 0.0) << tone;
        EXPECT_GE(ratioOfTones(up, tone), 4.5) << tone;
        EXPECT_LT(ratioOfTones(up - 1.0, tone), 4.5) << tone; // not further than needed
    }
    for (const double tone : { 100.0, 80.0, 60.0 }) {
        const double down = darker(tone, 4.5);
        ASSERT_GE(down, 0.0) << tone;
        EXPECT_GE(ratioOfTones(down, tone), 4.5) << tone;
    }
    // Nothing above 90 or below 10 reaches 7:1; the unsafe forms fall back.
    EXPECT_EQ(lighter(90, 7), -1.0);
    EXPECT_EQ(darker(10, 7), -1.0);
    EXPECT_EQ(lighterUnsafe(90, 7), 100.0);
    EXPECT_EQ(darkerUnsafe(10, 7), 0.0);
    EXPECT_EQ(lighter(-1, 3), -1.0);
    EXPECT_EQ(darker(101, 3), -1.0);

    // Backgrounds below 60 prefer light text, above dark; where the
    // preferred side cannot reach the ratio, the better side wins.
    struct Case {
        double background, ratio;
        bool light;
    } const cases[] = {
        { 20, 4.5, true }, { 59, 3, true }, { 60, 3, false }, { 90, 4.5, false }, { 55, 7, false }, { 65, 7, false },
    };
    for (const auto& c : cases) {
        const double fg = foregroundTone(c.background, c.ratio);
        EXPECT_EQ(fg > c.background, c.light) << c.background << " " << c.ratio << " -> " << fg;
    }
    EXPECT_TRUE(tonePrefersLightForeground(59.4));
    EXPECT_FALSE(tonePrefersLightForeground(59.5));
    EXPECT_TRUE(toneAllowsLightForeground(49.4));
    EXPECT_FALSE(toneAllowsLightForeground(49.5));
}

TEST(TemperatureCache, WarmAndColdAndTheWheelAroundAColour)
{
    // Orange is warm, blue-green cold, greys in the middle.
    EXPECT_GT(TemperatureCache::rawTemperature(0xFFFF8000), 0.5);
    EXPECT_LT(TemperatureCache::rawTemperature(0xFF0080FF), -0.5);
    EXPECT_NEAR(TemperatureCache::rawTemperature(0xFF808080), -0.5, 0.1);

    const Hct input = Hct::fromArgb(0xFF29C9F2);
    const TemperatureCache cache(input);
    const std::vector<Hct> five = cache.analogous();
    ASSERT_EQ(five.size(), 5u);
    EXPECT_NEAR(five[2].hue, input.hue, 1e-9); // the input in the middle
    EXPECT_NE(std::lround(five[1].hue), std::lround(five[3].hue));
    const std::vector<Hct> three = cache.analogous(3, 6);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_NEAR(three[1].hue, input.hue, 1e-9);
    // Same tone and, where sRGB allows, the same chroma all round.
    for (const Hct& h : three)
        EXPECT_NEAR(h.tone, input.tone, 0.6);

    // A cold input's complement is warm, and the other way round.
    const auto raw
        = [](const Hct& h) { return TemperatureCache::rawTemperature(Hct::toArgb(h.hue, h.chroma, h.tone)); };
    EXPECT_GT(raw(cache.complement()), raw(input));
    const Hct orange = Hct::fromArgb(0xFFFF8000);
    EXPECT_LT(raw(TemperatureCache(orange).complement()), raw(orange));
    // A grey has no temperature to walk: every hue is the same grey.
    const Hct grey = Hct::fromArgb(0xFF808080);
    EXPECT_NEAR(TemperatureCache(grey).complement().tone, grey.tone, 0.6);
}
