/*
 * Works out a role's final tone in a scheme, then reads the colour from its palette at that tone.
 * toneIn takes one of two routes: a role with a partner is solved together with it, any other role
 * on its own. Both routes first ask the background role for its own final tone, so the chain of
 * backgrounds must end in a role without one. A role that has a background also needs a contrast
 * curve, since it is read unchecked.
 */
#include "ui/dynamic_color.h"

#include "ui/contrast.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kestivo {

using namespace contrast;

// Interpolates linearly between the four ratios, placed at levels -1, 0, 0.5 and 1, and holds the
// end values outside that range. With normal 4.5 and medium 7, level 0.25 gives 5.75.
double ContrastCurve::at(double level) const
{
    const auto lerp = [](double a, double b, double t) { return a + (b - a) * t; };
    if (level <= -1.0)
        return low;
    if (level < 0.0)
        return lerp(low, normal, level + 1.0);
    if (level < 0.5)
        return lerp(normal, medium, level / 0.5);
    if (level < 1.0)
        return lerp(medium, high, (level - 0.5) / 0.5);
    return high;
}

namespace {

// Tones from 50 to 59 are too light for light text and too dark for dark
// text; roles that carry text on them step out of that band.
bool inMiddleBand(double tone)
{
    return tone >= 50.0 && tone < 60.0;
}

// Solves both partners and returns the one asked for, so the two roles agree when they share a
// background. The partner's wanted tone is read through tone, not toneIn, which would recurse
// between the two.
double pairedTone(const DynamicColor& self, const DynamicScheme& s)
{
    const ToneDeltaPair pair = self.toneDeltaPair(s);
    const double backgroundTone = self.background(s)->toneIn(s);
    // The background is taken as light in a light scheme and dark in a dark one, so the lighter
    // role is the nearer one only in a light scheme.
    const bool aIsNearer = pair.polarity == TonePolarity::nearer || (pair.polarity == TonePolarity::lighter && !s.dark)
        || (pair.polarity == TonePolarity::darker && s.dark);
    const DynamicColor& nearer = aIsNearer ? *pair.roleA : *pair.roleB;
    const DynamicColor& farther = aIsNearer ? *pair.roleB : *pair.roleA;
    // Roles are matched by name, not address, so the names within a pair must differ.
    const bool amNearer = std::strcmp(self.name, nearer.name) == 0;
    // The direction away from the background: up in a dark scheme, down in a light one.
    const double expansion = s.dark ? 1.0 : -1.0;
    const double delta = pair.delta;

    const double nearContrast = nearer.contrastCurve->at(s.contrastLevel);
    const double farContrast = farther.contrastCurve->at(s.contrastLevel);
    const double nearWanted = nearer.tone(s);
    double nearTone = ratioOfTones(backgroundTone, nearWanted) >= nearContrast
        ? nearWanted
        : foregroundTone(backgroundTone, nearContrast);
    const double farWanted = farther.tone(s);
    double farTone = ratioOfTones(backgroundTone, farWanted) >= farContrast
        ? farWanted
        : foregroundTone(backgroundTone, farContrast);
    // Below standard contrast the wanted tones are dropped even where they pass, so the pair
    // follows the reduced ratio.
    if (s.contrastLevel < 0.0) {
        nearTone = foregroundTone(backgroundTone, nearContrast);
        farTone = foregroundTone(backgroundTone, farContrast);
    }

    // The farther tone gives way first. In a light scheme with near 5 and delta 10, far is clamped
    // from -5 to 0, leaving a gap of 5, so near then moves to 10.
    if ((farTone - nearTone) * expansion < delta) {
        farTone = std::clamp(nearTone + delta * expansion, 0.0, 100.0);
        if ((farTone - nearTone) * expansion < delta)
            nearTone = std::clamp(farTone - delta * expansion, 0.0, 100.0);
    }

    // Puts near on the edge of the band and far at least delta beyond it: with delta 10, 60 and 70
    // or more in a dark scheme, 49 and 39 or less in a light one.
    const auto stepOutTogether = [&] {
        if (expansion > 0) {
            nearTone = 60.0;
            farTone = std::max(farTone, nearTone + delta * expansion);
        } else {
            nearTone = 49.0;
            farTone = std::min(farTone, nearTone + delta * expansion);
        }
    };
    if (inMiddleBand(nearTone))
        stepOutTogether();
    else if (inMiddleBand(farTone)) {
        // Moving only the farther tone goes away from the nearer one, so the gap can only widen.
        if (pair.stayTogether)
            stepOutTogether();
        else
            farTone = expansion > 0 ? 60.0 : 49.0;
    }
    return amNearer ? nearTone : farTone;
}

double singleTone(const DynamicColor& self, const DynamicScheme& s)
{
    double answer = self.tone(s);
    if (!self.background)
        return answer;
    const double backgroundTone = self.background(s)->toneIn(s);
    const double ratio = self.contrastCurve->at(s.contrastLevel);
    // A wanted tone that already reaches the ratio is kept, except below standard contrast, where
    // it is recomputed.
    if (ratioOfTones(backgroundTone, answer) < ratio || s.contrastLevel < 0.0)
        answer = foregroundTone(backgroundTone, ratio);
    if (self.isBackground && inMiddleBand(answer))
        answer = ratioOfTones(49.0, backgroundTone) >= ratio ? 49.0 : 60.0;
    if (!self.secondBackground)
        return answer;

    // Readable on both backgrounds: above the lighter or below the darker.
    const double tone1 = backgroundTone;
    const double tone2 = self.secondBackground(s)->toneIn(s);
    const double upper = std::max(tone1, tone2), lower = std::min(tone1, tone2);
    if (ratioOfTones(upper, answer) >= ratio && ratioOfTones(lower, answer) >= ratio)
        return answer;
    // Contrast with the lighter background, reached from above, also covers the darker one; the
    // dark candidate works the other way round.
    const double light = lighter(upper, ratio);
    const double dark = darker(lower, ratio);
    // One background that prefers light text is enough to choose the light side, with white as the
    // fallback.
    if (tonePrefersLightForeground(tone1) || tonePrefersLightForeground(tone2))
        return light < 0.0 ? 100.0 : light;
    // With both candidates or neither, the dark side is taken, and black if there is none.
    const int available = (light >= 0.0 ? 1 : 0) + (dark >= 0.0 ? 1 : 0);
    if (available == 1)
        return light >= 0.0 ? light : dark;
    return dark < 0.0 ? 0.0 : dark;
}

} // namespace

double DynamicColor::toneIn(const DynamicScheme& scheme) const
{
    return toneDeltaPair ? pairedTone(*this, scheme) : singleTone(*this, scheme);
}

quint32 DynamicColor::argbIn(const DynamicScheme& scheme) const
{
    return palette(scheme).tone(toneIn(scheme));
}

} // namespace kestivo
