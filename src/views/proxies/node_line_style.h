#pragma once

// The look the route picker shares between its bar, the home pill and the
// sheet: an accent readable on the background it is drawn on, a tinted
// background, and hosts shown masked.

#include "ui/zuvi_palette.h"

#include <QString>

#include <optional>

namespace kestivo {

/// "203.0.113.7" -> "203.***", "2001:db8::1" -> "2001:***",
/// "entry.example.net" -> "e***.net", "localhost" -> "l***".
QString maskNodeLineHost(const QString& host);

/// The colour at opacity over the background (an opaque result).
Argb blendOver(Argb color, double opacity, Argb background);
/// The accent at opacity tint over the background.
Argb nodeLineTintedBackground(Argb accent, Argb background, double tint);
/// The brand colour made readable (contrast 4.5) on the background, and on
/// the accent's own tint of it when tint > 0.
Argb nodeLineAccentFor(Argb brand, Argb background, bool dark, double tint = 0);
/// The theme's primary colour when neither the user nor the build sets a
/// brand colour; else the readable brand accent.
Argb nodeLineAccent(Argb themePrimary, Argb background, bool dark, double tint = 0);

} // namespace kestivo
