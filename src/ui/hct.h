#pragma once

// Hue, chroma and tone: the colour space the tonal palettes are built in.
// Hue and chroma are those of the CAM16 appearance model under standard
// viewing conditions (D65 white, a mid-grey background, average surround);
// tone is CIE L*, so equal tones mean equal lightness whatever the hue.

#include <QtGlobal>

namespace kestivo {

struct Hct {
    double hue = 0; ///< degrees in [0, 360)
    double chroma = 0;
    double tone = 0; ///< L* in [0, 100]

    static Hct fromArgb(quint32 argb);
    /// The opaque sRGB colour of this hue and tone with the chroma closest to
    /// the asked one that sRGB can show (less when out of gamut).
    static quint32 toArgb(double hue, double chroma, double tone);
    /// The colour `toArgb` gives, read back: its chroma is what sRGB allowed.
    static Hct from(double hue, double chroma, double tone);
};

/// CIE L*a*b* under D65.
struct Lab {
    double l = 0, a = 0, b = 0;
};
Lab labFromArgb(quint32 argb);

/// L* of a relative luminance Y in [0, 100], and back.
double lstarFromY(double y);
double yFromLstar(double lstar);

} // namespace kestivo
