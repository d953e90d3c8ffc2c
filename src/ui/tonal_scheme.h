#pragma once

// The application colour scheme: five tonal palettes derived from one seed
// colour by a scheme variant, and the roles read from them for light or
// dark, each at the tone its contrast rules settle on.

#include "state/holders/state_selectors.h"
#include "ui/color_scheme.h"
#include "ui/hct.h"

#include <QtGlobal>

namespace kestivo {

/// One hue and chroma at every tone.
struct TonalPalette {
    double hue = 0;
    double chroma = 0;
    quint32 tone(double t) const;
};

struct TonalPalettes {
    TonalPalette primary, secondary, tertiary, neutral, neutralVariant, error;
    Hct source; ///< the seed
    SchemeVariant variant = SchemeVariant::tonalSpot;
};

TonalPalettes tonalPalettes(quint32 seed, SchemeVariant variant);
/// Dark yellow-greens lifted to a lighter tone; other colours as given.
Hct fixIfDisliked(const Hct& colour);
ColorScheme colorScheme(const TonalPalettes& palettes, Brightness brightness);
/// The scheme of a seed as the colour-scheme provider answers it.
ColorScheme genColorScheme(const ColorSchemeSeed& seed);

} // namespace kestivo
