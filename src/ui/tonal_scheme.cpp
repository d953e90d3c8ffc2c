#include "ui/tonal_scheme.h"

#include "ui/hct.h"
#include "ui/temperature_cache.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace kestivo {

quint32 TonalPalette::tone(double t) const
{
    return Hct::toArgb(hue, chroma, t);
}

namespace {

double wrapDegrees(double degrees)
{
    const double d = std::fmod(degrees, 360.0);
    return d < 0.0 ? d + 360.0 : d;
}

// Turns the seed's hue by the amount given for the hue band it falls in;
// `hues` are the band edges, `turns` one amount per band.
template <size_t N> double turnedHue(double hue, const std::array<double, N>& hues, const std::array<double, N>& turns)
{
    for (size_t i = 0; i + 1 < N; ++i) {
        if (hues[i] < hue && hue < hues[i + 1])
            return wrapDegrees(hue + turns[i]);
    }
    return hue;
}

TonalPalette paletteOf(const Hct& colour)
{
    return { colour.hue, colour.chroma };
}

} // namespace

Hct fixIfDisliked(const Hct& colour)
{
    // Dark yellow-greens read as bile or mould; lift them to tone 70.
    const double hue = std::round(colour.hue);
    const bool disliked
        = hue >= 90.0 && hue <= 111.0 && std::round(colour.chroma) > 16.0 && std::round(colour.tone) < 65.0;
    return disliked ? Hct::from(colour.hue, colour.chroma, 70.0) : colour;
}

namespace {

TonalPalettes buildPalettes(quint32 seed, SchemeVariant variant)
{
    const Hct source = Hct::fromArgb(seed);
    const double h = source.hue;
    const double c = source.chroma;
    // Errors read the same red whatever the seed.
    const TonalPalette error { 25.0, 84.0 };
    const auto make = [&](TonalPalette primary, TonalPalette secondary, TonalPalette tertiary, TonalPalette neutral,
                          TonalPalette neutralVariant) {
        return TonalPalettes { primary, secondary, tertiary, neutral, neutralVariant, error, source, variant };
    };
    switch (variant) {
    case SchemeVariant::monochrome:
        return make({ h, 0 }, { h, 0 }, { h, 0 }, { h, 0 }, { h, 0 });
    case SchemeVariant::neutral:
        return make({ h, 12 }, { h, 8 }, { wrapDegrees(h + 60), 16 }, { h, 2 }, { h, 2 });
    case SchemeVariant::vibrant: {
        // Primary as colourful as sRGB allows at each tone; the others turn
        // away from it by hue band, less where hues crowd.
        constexpr std::array<double, 9> hues { 0, 41, 61, 101, 131, 181, 251, 301, 360 };
        constexpr std::array<double, 9> secondaryTurns { 18, 15, 10, 12, 15, 18, 15, 12, 12 };
        constexpr std::array<double, 9> tertiaryTurns { 35, 30, 20, 25, 30, 35, 30, 25, 25 };
        return make({ h, 200 }, { turnedHue(h, hues, secondaryTurns), 24 }, { turnedHue(h, hues, tertiaryTurns), 32 },
                    { h, 10 }, { h, 12 });
    }
    case SchemeVariant::expressive: {
        constexpr std::array<double, 9> hues { 0, 21, 51, 121, 151, 191, 271, 321, 360 };
        constexpr std::array<double, 9> secondaryTurns { 45, 95, 45, 20, 45, 90, 45, 45, 45 };
        constexpr std::array<double, 9> tertiaryTurns { 120, 120, 20, 45, 20, 15, 20, 120, 120 };
        return make({ wrapDegrees(h + 240), 40 }, { turnedHue(h, hues, secondaryTurns), 24 },
                    { turnedHue(h, hues, tertiaryTurns), 32 }, { wrapDegrees(h + 15), 8 }, { wrapDegrees(h + 15), 12 });
    }
    case SchemeVariant::rainbow:
        return make({ h, 48 }, { h, 16 }, { wrapDegrees(h + 60), 24 }, { h, 0 }, { h, 0 });
    case SchemeVariant::fruitSalad:
        return make({ wrapDegrees(h - 50), 48 }, { wrapDegrees(h - 50), 36 }, { h, 36 }, { h, 10 }, { h, 16 });
    case SchemeVariant::content:
    case SchemeVariant::fidelity: {
        // Keep the seed's own colourfulness; the rest follows it, calmer. The
        // third accent is picked by temperature: a neighbour for content, the
        // opposite for fidelity.
        const double calmer = std::max(c - 32.0, c * 0.5);
        const TemperatureCache temperatures(source);
        const Hct third
            = variant == SchemeVariant::content ? temperatures.analogous(3, 6)[2] : temperatures.complement();
        return make({ h, c }, { h, calmer }, paletteOf(fixIfDisliked(third)), { h, c / 8.0 }, { h, c / 8.0 + 4.0 });
    }
    case SchemeVariant::tonalSpot:
        break;
    }
    return make({ h, 36 }, { h, 16 }, { wrapDegrees(h + 60), 24 }, { h, 6 }, { h, 8 });
}

} // namespace

TonalPalettes tonalPalettes(quint32 seed, SchemeVariant variant)
{
    // The light and the dark scheme of one seed share their palettes, and the
    // temperature walk of some variants costs milliseconds: keep the last.
    struct Last {
        quint32 seed = 0;
        SchemeVariant variant = SchemeVariant::tonalSpot;
        TonalPalettes palettes;
    };
    thread_local std::optional<Last> last;
    if (!last || last->seed != seed || last->variant != variant)
        last = Last { seed, variant, buildPalettes(seed, variant) };
    return last->palettes;
}

ColorScheme genColorScheme(const ColorSchemeSeed& seed)
{
    return colorScheme(tonalPalettes(static_cast<quint32>(seed.seed), seed.variant), seed.brightness);
}

} // namespace kestivo
