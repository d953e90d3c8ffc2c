#pragma once

// The Material 3 colour roles of a theme, as opaque ARGB. The tonal scheme
// fills every role; the flat look overrides 23 of them from a palette and
// keeps the rest.

#include "ui/zuvi_palette.h"

namespace kestivo {

struct ColorScheme {
    bool dark = false;
    Argb primary = 0, onPrimary = 0, primaryContainer = 0, onPrimaryContainer = 0;
    Argb secondary = 0, onSecondary = 0, secondaryContainer = 0, onSecondaryContainer = 0;
    Argb tertiary = 0, onTertiary = 0;
    Argb surface = 0, onSurface = 0, onSurfaceVariant = 0, surfaceTint = 0;
    Argb surfaceContainerLowest = 0, surfaceContainerLow = 0, surfaceContainer = 0, surfaceContainerHigh = 0,
         surfaceContainerHighest = 0;
    Argb outline = 0, outlineVariant = 0, error = 0, onError = 0;
    // Roles the flat look keeps from the base.
    Argb inverseSurface = 0, onInverseSurface = 0, inversePrimary = 0;
    Argb tertiaryContainer = 0, onTertiaryContainer = 0, errorContainer = 0, onErrorContainer = 0;
    Argb surfaceVariant = 0, shadow = 0, scrim = 0;
    bool operator==(const ColorScheme&) const = default;
};

} // namespace kestivo
