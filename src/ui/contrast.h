#pragma once

// Contrast between tones, as WCAG's ratio of relative luminances, and the
// search for a tone that reaches a ratio against another. Tones are L*.

namespace kestivo::contrast {

/// (lighter luminance + 5) / (darker luminance + 5), 1 to 21.
double ratioOfTones(double toneA, double toneB);
/// The lightest-needed tone above `tone` reaching `ratio`, or -1 when none.
double lighter(double tone, double ratio);
/// The darkest-needed tone below `tone` reaching `ratio`, or -1 when none.
double darker(double tone, double ratio);
/// As `lighter`, but white when nothing reaches the ratio.
double lighterUnsafe(double tone, double ratio);
/// As `darker`, but black when nothing reaches the ratio.
double darkerUnsafe(double tone, double ratio);

/// Text on this tone reads better light than dark.
bool tonePrefersLightForeground(double tone);
/// Light text on this tone is allowed at all.
bool toneAllowsLightForeground(double tone);
/// The tone of a foreground on `backgroundTone` that reaches `ratio`, on the
/// side the background prefers when both sides can.
double foregroundTone(double backgroundTone, double ratio);

} // namespace kestivo::contrast
