#pragma once

// A skin's colours and corner radii. Colours are 0xAARRGGBB.

#include <QtGlobal>

#include <optional>

namespace kestivo {

using Argb = quint32;

struct ZuviPalette {
    Argb bgTop = 0;
    Argb bgBottom = 0;
    Argb surface = 0;
    Argb surfaceAlt = 0;
    Argb border = 0;
    Argb borderStrong = 0;
    Argb primary = 0;
    Argb primary2 = 0;
    Argb onPrimary = 0;
    Argb primaryDark = 0;
    Argb success = 0;
    Argb warning = 0;
    Argb danger = 0;
    Argb textPrimary = 0;
    Argb textSecondary = 0;
    Argb textDim = 0;
    double radiusCard = 16;
    double radiusField = 14;
    double radiusChip = 10;
    double radiusButton = 14;
    bool flat = true;
    /// None: the border colour serves.
    std::optional<Argb> cardOutline;
};

/// The colour at alpha a (0 to 1).
constexpr Argb withAlpha(Argb color, double a)
{
    const auto alpha = static_cast<Argb>(a <= 0 ? 0 : a >= 1 ? 255 : static_cast<int>(a * 255 + 0.5));
    return (color & 0x00FFFFFFu) | (alpha << 24);
}

} // namespace kestivo
