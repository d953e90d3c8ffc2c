#include "ui/tonal_scheme.h"

#include "ui/hct.h"

#include <algorithm>

namespace kestivo {

quint32 TonalPalette::tone(double t) const
{
    return Hct::toArgb(hue, chroma, t);
}

TonalPalettes tonalPalettes(quint32 seed, SchemeVariant variant)
{
    const Hct source = Hct::fromArgb(seed);
    const double h = source.hue;
    const double c = source.chroma;
    // Errors read the same red whatever the seed.
    const TonalPalette error { 25.0, 84.0 };
    switch (variant) {
    case SchemeVariant::monochrome:
        return { { h, 0 }, { h, 0 }, { h, 0 }, { h, 0 }, { h, 0 }, error };
    case SchemeVariant::neutral:
        return { { h, 12 }, { h, 8 }, { h, 16 }, { h, 2 }, { h, 2 }, error };
    case SchemeVariant::vibrant:
        // Primary as colourful as sRGB allows at each tone.
        return { { h, 200 }, { h, 24 }, { h + 60, 32 }, { h, 10 }, { h, 12 }, error };
    case SchemeVariant::expressive:
        return { { h + 240, 40 }, { h + 15, 24 }, { h + 120, 32 }, { h + 15, 8 }, { h + 15, 12 }, error };
    case SchemeVariant::rainbow:
        return { { h, 48 }, { h, 16 }, { h + 60, 24 }, { h, 0 }, { h, 0 }, error };
    case SchemeVariant::fruitSalad:
        return { { h - 50, 48 }, { h - 50, 36 }, { h, 36 }, { h, 10 }, { h, 16 }, error };
    case SchemeVariant::content:
    case SchemeVariant::fidelity: {
        // Keep the seed's own colourfulness; the rest follows it, calmer.
        const double calmer = std::max(c - 32.0, c * 0.5);
        return { { h, c }, { h, calmer }, { h + 60, calmer }, { h, c / 8.0 }, { h, c / 8.0 + 4.0 }, error };
    }
    case SchemeVariant::tonalSpot:
        break;
    }
    return { { h, 36 }, { h, 16 }, { h + 60, 24 }, { h, 6 }, { h, 8 }, error };
}

ColorScheme colorScheme(const TonalPalettes& p, Brightness brightness)
{
    const bool dark = brightness == Brightness::dark;
    // Accent roles: the colour, its ink, the container and the container's ink.
    const double accent = dark ? 80 : 40, onAccent = dark ? 20 : 100, container = dark ? 30 : 90,
                 onContainer = dark ? 90 : 10;
    ColorScheme s;
    s.dark = dark;
    s.primary = p.primary.tone(accent);
    s.onPrimary = p.primary.tone(onAccent);
    s.primaryContainer = p.primary.tone(container);
    s.onPrimaryContainer = p.primary.tone(onContainer);
    s.secondary = p.secondary.tone(accent);
    s.onSecondary = p.secondary.tone(onAccent);
    s.secondaryContainer = p.secondary.tone(container);
    s.onSecondaryContainer = p.secondary.tone(onContainer);
    s.tertiary = p.tertiary.tone(accent);
    s.onTertiary = p.tertiary.tone(onAccent);
    s.tertiaryContainer = p.tertiary.tone(container);
    s.onTertiaryContainer = p.tertiary.tone(onContainer);
    s.error = p.error.tone(accent);
    s.onError = p.error.tone(onAccent);
    s.errorContainer = p.error.tone(container);
    s.onErrorContainer = p.error.tone(onContainer);
    s.surface = p.neutral.tone(dark ? 6 : 98);
    s.surfaceTint = s.primary;
    // The container surfaces step away from the background, lighter in dark.
    s.surfaceContainerLowest = p.neutral.tone(dark ? 4 : 100);
    s.surfaceContainerLow = p.neutral.tone(dark ? 10 : 96);
    s.surfaceContainer = p.neutral.tone(dark ? 12 : 94);
    s.surfaceContainerHigh = p.neutral.tone(dark ? 17 : 92);
    s.surfaceContainerHighest = p.neutral.tone(dark ? 22 : 90);
    s.onSurface = p.neutral.tone(dark ? 90 : 10);
    s.surfaceVariant = p.neutralVariant.tone(dark ? 30 : 90);
    s.onSurfaceVariant = p.neutralVariant.tone(dark ? 80 : 30);
    s.outline = p.neutralVariant.tone(dark ? 60 : 50);
    s.outlineVariant = p.neutralVariant.tone(dark ? 30 : 80);
    s.inverseSurface = p.neutral.tone(dark ? 90 : 20);
    s.onInverseSurface = p.neutral.tone(dark ? 20 : 95);
    s.inversePrimary = p.primary.tone(dark ? 40 : 80);
    s.shadow = p.neutral.tone(0);
    s.scrim = p.neutral.tone(0);
    return s;
}

ColorScheme genColorScheme(const ColorSchemeSeed& seed)
{
    return colorScheme(tonalPalettes(static_cast<quint32>(seed.seed), seed.variant), seed.brightness);
}

} // namespace kestivo
