#pragma once

// The colour and radius tokens: the active skin's palette value when it has
// a palette, else the classic look's value for the application dark flag.
// Plus the translators of fixed classic values into the flat look.

#include "ui/zuvi_palette.h"

namespace kestivo {

class ZuviColors {
public:
    /// The application dark flag; written by the application root only.
    static bool dark();
    static void setDark(bool dark);
    /// The active skin's palette for the dark flag, or none.
    static const ZuviPalette* palette();

    static Argb bgTop();
    static Argb bgBottom();
    static Argb surface();
    static Argb surfaceAlt();
    static Argb border();
    static Argb borderStrong();
    static Argb primary();
    static Argb primary2();
    static Argb onPrimary();
    static Argb primaryDark();
    static Argb success();
    static Argb warning();
    static Argb danger();
    static Argb textPrimary();
    static Argb textSecondary();
    static Argb textDim();
    /// The palette's card outline (transparent counts), else border().
    static Argb cardOutline();
    static bool flat();
};

class ZuviRadius {
public:
    static double card();
    static double field();
    static double chip();
    static double button();
};

/// A classic colour in the flat look's token, when the skin is flat.
Argb zuviTone(Argb argb);
/// A classic radius in the flat look's radius, when the skin is flat.
double zuviR(double radius);
double zuviElev(double elevation);
/// A list of shadows as the skin draws them: none on a flat skin.
template <typename Shadows> Shadows zuviShadow(Shadows shadows)
{
    return ZuviColors::flat() ? Shadows {} : shadows;
}
Argb zuviOutline(Argb argb);

} // namespace kestivo
