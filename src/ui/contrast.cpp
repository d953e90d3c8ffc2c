/*
 * Converts L* tones to luminance Y, where the contrast ratio can be measured or solved for
 * directly, and converts solutions back to L*. The two searches signal failure with -1, and their
 * Unsafe forms replace that with an end of the tone scale. This lets foregroundTone weigh two
 * usable candidates by the ratio they really reach.
 */
#include "ui/contrast.h"

#include "ui/hct.h"

#include <algorithm>
#include <cmath>

namespace kestivo::contrast {

namespace {

// Takes the luminances in either order; the + 5.0 terms keep the divisor above zero for black.
// White on black gives (100 + 5) / (0 + 5) = 21, equal values give 1.
double ratioOfYs(double y1, double y2)
{
    const double lighterY = std::max(y1, y2);
    const double darkerY = lighterY == y2 ? y1 : y2;
    return (lighterY + 5.0) / (darkerY + 5.0);
}

// The inverse of a luminance ratio lands a hair short after rounding to an
// 8-bit colour; this margin in L* keeps the promised ratio.
constexpr double kToneMargin = 0.4;
// Below this shortfall the ratio counts as reached.
constexpr double kRatioSlack = 0.04;

} // namespace

double ratioOfTones(double toneA, double toneB)
{
    toneA = std::clamp(toneA, 0.0, 100.0);
    toneB = std::clamp(toneB, 0.0, 100.0);
    return ratioOfYs(yFromLstar(toneA), yFromLstar(toneB));
}

// Solves the ratio formula for the lighter side. For tone 0 and ratio 4.5, lightY is 4.5 * 5 - 5 =
// 17.5, about L* 48.9, so the answer is about 49.3 with the margin.
double lighter(double tone, double ratio)
{
    if (tone < 0.0 || tone > 100.0)
        return -1.0;
    const double darkY = yFromLstar(tone);
    const double lightY = ratio * (darkY + 5.0) - 5.0;
    const double real = ratioOfYs(lightY, darkY);
    if (real < ratio && std::abs(real - ratio) > kRatioSlack)
        return -1.0;
    const double answer = lstarFromY(lightY) + kToneMargin;
    // The margin counts towards the limit: tone 0 with ratio 21 solves to 100, becomes 100.4 and
    // is reported as -1, although white itself reaches 21.
    return answer < 0.0 || answer > 100.0 ? -1.0 : answer;
}

double darker(double tone, double ratio)
{
    if (tone < 0.0 || tone > 100.0)
        return -1.0;
    const double lightY = yFromLstar(tone);
    const double darkY = (lightY + 5.0) / ratio - 5.0;
    const double real = ratioOfYs(lightY, darkY);
    if (real < ratio && std::abs(real - ratio) > kRatioSlack)
        return -1.0;
    const double answer = lstarFromY(darkY) - kToneMargin;
    return answer < 0.0 || answer > 100.0 ? -1.0 : answer;
}

double lighterUnsafe(double tone, double ratio)
{
    const double safe = lighter(tone, ratio);
    return safe < 0.0 ? 100.0 : safe;
}

double darkerUnsafe(double tone, double ratio)
{
    const double safe = darker(tone, ratio);
    return safe < 0.0 ? 0.0 : safe;
}

bool tonePrefersLightForeground(double tone)
{
    // Rounding puts the switch at 59.5: 59.4 still prefers light, 59.5 does not.
    return std::round(tone) < 60.0;
}

bool toneAllowsLightForeground(double tone)
{
    return std::round(tone) <= 49.0;
}

// On background 50 with ratio 4.5, light is preferred but white reaches only about 4.48, while the
// dark candidate reaches the ratio, so the dark tone wins.
double foregroundTone(double backgroundTone, double ratio)
{
    const double lighterTone = lighterUnsafe(backgroundTone, ratio);
    const double darkerTone = darkerUnsafe(backgroundTone, ratio);
    const double lighterRatio = ratioOfTones(lighterTone, backgroundTone);
    const double darkerRatio = ratioOfTones(darkerTone, backgroundTone);
    if (tonePrefersLightForeground(backgroundTone)) {
        // Neither side reaches the ratio and they are about as good: stay light.
        const bool negligible
            = std::abs(lighterRatio - darkerRatio) < 0.1 && lighterRatio < ratio && darkerRatio < ratio;
        return lighterRatio >= ratio || lighterRatio >= darkerRatio || negligible ? lighterTone : darkerTone;
    }
    return darkerRatio >= ratio || darkerRatio >= lighterRatio ? darkerTone : lighterTone;
}

} // namespace kestivo::contrast
