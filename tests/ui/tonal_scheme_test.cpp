#include "ui/hct.h"
#include "ui/tonal_scheme.h"

#include <QColor>

#include <cmath>

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

double toneOf(quint32 argb)
{
    return Hct::fromArgb(argb).tone;
}

bool grey(quint32 argb)
{
    const QColor c = QColor::fromRgba(argb);
    return c.red() == c.green() && c.green() == c.blue();
}

double contrastRatio(quint32 a, quint32 b)
{
    const double ya = yFromLstar(toneOf(a)), yb = yFromLstar(toneOf(b));
    return (std::max(ya, yb) + 5.0) / (std::min(ya, yb) + 5.0);
}

double hueDistance(double a, double b)
{
    const double d = std::fmod(std::abs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

} // namespace

// Tone is L* of the luminance: 116 * cbrt(Y) - 16 with Y the sRGB weight of
// the lit channels. Hue lies between the unique hues of the appearance model
// (red 20.14, yellow 90, green 164.25, blue 237.53): sRGB red leans to
// yellow, green to yellow, blue to purple.
TEST(Hct, ToneIsLstarAndHueSitsBetweenUniqueHues)
{
    struct Case {
        quint32 argb;
        double tone, hueLow, hueHigh;
    } const cases[] = {
        { 0xFFFF0000, 53.235, 20.14, 90.0 },
        { 0xFF00FF00, 87.735, 90.0, 164.25 },
        { 0xFF0000FF, 32.303, 237.53, 360.0 },
        { 0xFFFFFF00, 97.139, 90.0, 164.25 }, // Y = 0.9278
    };
    for (const auto& c : cases) {
        const Hct hct = Hct::fromArgb(c.argb);
        EXPECT_NEAR(hct.tone, c.tone, 0.01) << std::hex << c.argb;
        EXPECT_GT(hct.hue, c.hueLow) << std::hex << c.argb;
        EXPECT_LT(hct.hue, c.hueHigh) << std::hex << c.argb;
        EXPECT_GT(hct.chroma, 40.0) << std::hex << c.argb;
    }
    EXPECT_NEAR(toneOf(0xFFFFFFFF), 100.0, 0.01);
    EXPECT_NEAR(toneOf(0xFF000000), 0.0, 0.01);
    // sRGB greys share the D65 white the model adapts to; adaptation at this
    // low luminance is incomplete, which leaves a faint cast that fades as
    // the grey darkens.
    double previous = 3.0;
    for (const quint32 g : { 0xFFFFFFFFu, 0xFF808080u, 0xFF202020u }) {
        const double chroma = Hct::fromArgb(g).chroma;
        EXPECT_LT(chroma, previous) << std::hex << g;
        previous = chroma;
    }
}

TEST(Hct, InverseGivesBackTheColour)
{
    for (const quint32 argb : { 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF29C9F2u, 0xFF6750A4u, 0xFF7F7F7Fu }) {
        const Hct hct = Hct::fromArgb(argb);
        const QColor back = QColor::fromRgba(Hct::toArgb(hct.hue, hct.chroma, hct.tone));
        const QColor want = QColor::fromRgba(argb);
        EXPECT_LE(std::abs(back.red() - want.red()), 1) << std::hex << argb;
        EXPECT_LE(std::abs(back.green() - want.green()), 1) << std::hex << argb;
        EXPECT_LE(std::abs(back.blue() - want.blue()), 1) << std::hex << argb;
    }
}

TEST(Hct, ChromaBeyondSrgbIsReducedKeepingHueAndTone)
{
    for (const double hue : { 27.0, 110.0, 200.0, 283.0 }) {
        for (const double tone : { 10.0, 50.0, 90.0 }) {
            const Hct got = Hct::fromArgb(Hct::toArgb(hue, 200.0, tone));
            EXPECT_NEAR(got.tone, tone, 0.5) << hue << " " << tone;
            EXPECT_LT(got.chroma, 200.0);
            EXPECT_LT(hueDistance(got.hue, hue), 2.0) << hue << " " << tone;
        }
    }
    EXPECT_EQ(Hct::toArgb(120, 50, 0), 0xFF000000u);
    EXPECT_EQ(Hct::toArgb(120, 50, 100), 0xFFFFFFFFu);
}

TEST(TonalScheme, PalettesFollowTheVariantRules)
{
    const quint32 seed = 0xFF29C9F2;
    const Hct source = Hct::fromArgb(seed);
    struct Case {
        SchemeVariant variant;
        double primaryChroma, neutralChroma, tertiaryTurn;
    } const cases[] = {
        { SchemeVariant::tonalSpot, 36, 6, 60 },  { SchemeVariant::neutral, 12, 2, 60 },
        { SchemeVariant::monochrome, 0, 0, 0 },   { SchemeVariant::rainbow, 48, 0, 60 },
        { SchemeVariant::fruitSalad, 48, 10, 0 },
    };
    for (const auto& c : cases) {
        const TonalPalettes p = tonalPalettes(seed, c.variant);
        EXPECT_NEAR(p.primary.chroma, c.primaryChroma, 1e-9) << static_cast<int>(c.variant);
        EXPECT_NEAR(p.neutral.chroma, c.neutralChroma, 1e-9) << static_cast<int>(c.variant);
        EXPECT_NEAR(hueDistance(p.tertiary.hue, source.hue), c.tertiaryTurn, 1e-9);
        EXPECT_NEAR(p.error.hue, 25.0, 1e-9);
    }
    // Vibrant and expressive turn the accents by the hue band the seed is in:
    // this seed's hue (about 222) sits in vibrant's 181-251 band and
    // expressive's 191-271 band.
    ASSERT_GT(source.hue, 191.0);
    ASSERT_LT(source.hue, 251.0);
    const TonalPalettes vibrant = tonalPalettes(seed, SchemeVariant::vibrant);
    EXPECT_NEAR(vibrant.secondary.hue, source.hue + 18, 1e-9);
    EXPECT_NEAR(vibrant.tertiary.hue, source.hue + 35, 1e-9);
    const TonalPalettes expressive = tonalPalettes(seed, SchemeVariant::expressive);
    EXPECT_NEAR(expressive.primary.hue, std::fmod(source.hue + 240, 360), 1e-9);
    EXPECT_NEAR(expressive.secondary.hue, source.hue + 90, 1e-9);
    EXPECT_NEAR(expressive.tertiary.hue, source.hue + 15, 1e-9);

    // The content primary at the seed's own tone is the seed again.
    const TonalPalettes content = tonalPalettes(seed, SchemeVariant::content);
    const QColor back = QColor::fromRgba(content.primary.tone(source.tone));
    EXPECT_LE(std::abs(back.red() - 0x29), 1);
    EXPECT_LE(std::abs(back.green() - 0xC9), 1);
    EXPECT_LE(std::abs(back.blue() - 0xF2), 1);
}

TEST(TonalScheme, RolesReadTheirTones)
{
    const TonalPalettes p = tonalPalettes(0xFF6750A4, SchemeVariant::tonalSpot);
    struct Case {
        const char* role;
        quint32 light, dark;
        double lightTone, darkTone;
    };
    const ColorScheme l = colorScheme(p, Brightness::light);
    const ColorScheme d = colorScheme(p, Brightness::dark);
    const Case cases[] = {
        { "primary", l.primary, d.primary, 40, 80 },
        { "onPrimary", l.onPrimary, d.onPrimary, 100, 20 },
        { "primaryContainer", l.primaryContainer, d.primaryContainer, 90, 30 },
        { "surface", l.surface, d.surface, 98, 6 },
        { "onSurface", l.onSurface, d.onSurface, 10, 90 },
        { "inverseSurface", l.inverseSurface, d.inverseSurface, 20, 90 },
        { "onInverseSurface", l.onInverseSurface, d.onInverseSurface, 95, 20 },
        { "outline", l.outline, d.outline, 50, 60 },
        { "surfaceContainerHighest", l.surfaceContainerHighest, d.surfaceContainerHighest, 90, 22 },
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(toneOf(c.light), c.lightTone, 0.5) << c.role;
        EXPECT_NEAR(toneOf(c.dark), c.darkTone, 0.5) << c.role;
    }
    EXPECT_FALSE(l.dark);
    EXPECT_TRUE(d.dark);
    EXPECT_EQ(l.inversePrimary, d.primary);
    EXPECT_EQ(l.surfaceTint, l.primary);
    // The primary keeps the seed's hue at every tone.
    EXPECT_LT(hueDistance(Hct::fromArgb(l.primary).hue, Hct::fromArgb(0xFF6750A4).hue), 2.0);

    const ColorScheme mono = genColorScheme({ 0xFFFF0000, Brightness::light, SchemeVariant::monochrome });
    for (const quint32 role : { mono.primary, mono.secondary, mono.tertiary, mono.surface, mono.inverseSurface })
        EXPECT_TRUE(grey(role)) << std::hex << role;
}

// Reference values of the standard tonal-spot scheme for pure blue.
TEST(TonalScheme, TonalSpotOfBlueMatchesTheStandardColours)
{
    const ColorScheme l = genColorScheme({ 0xFF0000FF, Brightness::light, SchemeVariant::tonalSpot });
    const ColorScheme d = genColorScheme({ 0xFF0000FF, Brightness::dark, SchemeVariant::tonalSpot });
    EXPECT_EQ(l.primary, 0xFF555992u);
    EXPECT_EQ(l.onPrimary, 0xFFFFFFFFu);
    EXPECT_EQ(l.primaryContainer, 0xFFE0E0FFu);
    EXPECT_EQ(l.onPrimaryContainer, 0xFF11144Bu);
    EXPECT_EQ(d.primary, 0xFFBEC2FFu);
    EXPECT_EQ(d.primaryContainer, 0xFF3E4278u);
}

// In the content and fidelity variants the primary container is the seed
// itself, its ink is chosen by contrast against it, and the accent keeps ten
// tones from the container, moving away from the surface when the seed's
// tone crowds it. An olive seed (tone 54) falls in the unreadable middle band.
TEST(TonalScheme, ContentContainersFollowTheSeedAndKeepContrast)
{
    for (const SchemeVariant variant : { SchemeVariant::content, SchemeVariant::fidelity }) {
        for (const quint32 seed : { 0xFF29C9F2u, 0xFF0000FFu, 0xFFFFDE3Fu, 0xFF6B8E23u }) {
            for (const Brightness b : { Brightness::light, Brightness::dark }) {
                const ColorScheme s = genColorScheme({ seed, b, variant });
                const auto where = [&] {
                    return ::testing::Message() << std::hex << seed << " v" << static_cast<int>(variant)
                                                << (b == Brightness::dark ? " dark" : " light");
                };
                const double seedTone = toneOf(seed);
                if (seedTone >= 50 && seedTone < 60) {
                    // Neither light nor dark ink reads on the middle band: the
                    // container steps out of it, away from the surface.
                    EXPECT_NEAR(toneOf(s.primaryContainer), b == Brightness::dark ? 60 : 49, 0.6) << where();
                } else {
                    const QColor want = QColor::fromRgba(seed), got = QColor::fromRgba(s.primaryContainer);
                    EXPECT_LE(std::abs(got.red() - want.red()) + std::abs(got.green() - want.green())
                                  + std::abs(got.blue() - want.blue()),
                              3)
                        << where() << " " << std::hex << s.primaryContainer;
                }
                const double container = toneOf(s.primaryContainer), accent = toneOf(s.primary);
                EXPECT_GE(std::abs(accent - container), 9.5) << where();
                EXPECT_EQ(accent > container, b == Brightness::dark) << where();
                for (const auto& [ink, paper] :
                     { std::pair { s.onPrimaryContainer, s.primaryContainer }, std::pair { s.onPrimary, s.primary },
                       std::pair { s.onTertiaryContainer, s.tertiaryContainer },
                       std::pair { s.onSecondaryContainer, s.secondaryContainer },
                       std::pair { s.onSurface, s.surface } })
                    EXPECT_GE(contrastRatio(ink, paper), 4.5) << where() << " " << std::hex << ink << " on " << paper;
            }
        }
    }
}

// The third accent of content is a temperature neighbour of the seed, of
// fidelity its temperature opposite; a seed that lands on a murky
// yellow-green is lifted.
TEST(TonalScheme, ThirdAccentIsChosenByTemperature)
{
    const quint32 blue = 0xFF0000FF;
    const Hct seed = Hct::fromArgb(blue);
    const TonalPalettes content = tonalPalettes(blue, SchemeVariant::content);
    EXPECT_GT(hueDistance(content.tertiary.hue, seed.hue), 10.0);
    EXPECT_LT(hueDistance(content.tertiary.hue, seed.hue), 120.0);
    // Blue is the coldest family: its opposite is a warm red-orange.
    const TonalPalettes fidelity = tonalPalettes(blue, SchemeVariant::fidelity);
    EXPECT_LT(hueDistance(fidelity.tertiary.hue, 40.0), 30.0) << fidelity.tertiary.hue;

    struct Case {
        double hue, chroma, tone;
        bool lifted;
    } const cases[] = {
        { 100, 40, 40, true },  { 100, 40, 70, false }, { 100, 10, 40, false },
        { 150, 40, 40, false }, { 95, 20, 50, true },
    };
    for (const auto& c : cases) {
        const Hct in = Hct::from(c.hue, c.chroma, c.tone);
        const Hct out = fixIfDisliked(in);
        EXPECT_NEAR(out.tone, c.lifted ? 70.0 : in.tone, 0.6) << c.hue << " " << c.chroma << " " << c.tone;
    }
}
