// The Material 3 roles of a scheme: which palette each reads, the tone it
// wants, what it sits on and the contrast it needs there.

#include "ui/contrast.h"
#include "ui/dynamic_color.h"
#include "ui/tonal_scheme.h"

#include <algorithm>
#include <cmath>

namespace kestivo {

namespace {

using S = DynamicScheme;

bool isMonochrome(const S& s)
{
    return s.palettes.variant == SchemeVariant::monochrome;
}

// The seed's own tone leads the containers in these variants.
bool isFidelity(const S& s)
{
    // This and isMonochrome test the same variant field, so at most one of them holds, and the
    // order in which a tone function asks them does not change its answer.
    return s.palettes.variant == SchemeVariant::fidelity || s.palettes.variant == SchemeVariant::content;
}

double pick(const S& s, double lightTone, double darkTone)
{
    return s.dark ? darkTone : lightTone;
}

// From the container's usual tone, walk towards the text side until the
// palette shows about its chroma there: colourful seeds keep colourful
// containers.
double toneForChroma(double hue, double chroma, double tone, bool darkerFirst)
{
    // The tone returned is the last one probed. Say chroma 40 is wanted and tone 90 shows 25: with
    // darkerFirst the walk tries 89, 88 and so on, and ends once a tone shows a chroma within 0.4
    // of 40 or the chroma starts to fall.
    double answer = tone;
    Hct closest = Hct::from(hue, chroma, tone);
    // A palette that already shows its chroma at the usual tone keeps that tone.
    if (closest.chroma >= chroma)
        return answer;
    double peak = closest.chroma;
    while (closest.chroma < chroma) {
        answer += darkerFirst ? -1.0 : 1.0;
        const Hct candidate = Hct::from(hue, chroma, answer);
        // A chroma below the best so far means the peak has been passed. Without this test, a
        // chroma the hue cannot show at any tone would keep the loop going.
        if (peak > candidate.chroma || std::abs(candidate.chroma - chroma) < 0.4)
            break;
        // The closest match only feeds the loop condition; it is not the tone handed back.
        if (std::abs(candidate.chroma - chroma) < std::abs(closest.chroma - chroma))
            closest = candidate;
        peak = std::max(peak, candidate.chroma);
    }
    return answer;
}

// The roles refer to one another through roles(), so they lead to that one instance and its
// address has to stay put. The lambdas inside a copy would still point back to it.
struct Roles {
    DynamicColor surfaceDim, surfaceBright, surface, surfaceContainerLowest, surfaceContainerLow, surfaceContainer,
        surfaceContainerHigh, surfaceContainerHighest, onSurface, surfaceVariant, onSurfaceVariant, inverseSurface,
        onInverseSurface, outline, outlineVariant, shadow, scrim, surfaceTint;
    DynamicColor primary, onPrimary, primaryContainer, onPrimaryContainer, inversePrimary;
    DynamicColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    DynamicColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    DynamicColor error, onError, errorContainer, onErrorContainer;

    Roles();
};

const Roles& roles()
{
    // Built on first use and kept for the rest of the program. The stored lambdas call roles()
    // again, so none of them may run during the constructor: re-entering the initialisation of
    // this static is undefined behaviour.
    static const Roles r;
    return r;
}

using Member = DynamicColor Roles::*;
using PaletteMember = TonalPalette TonalPalettes::*;

DynamicColor::PaletteOf paletteOf(PaletteMember m)
{
    // The return type is spelled out because the lambda would otherwise deduce a plain
    // TonalPalette and hand back a copy.
    return [m](const S& s) -> const TonalPalette& { return s.palettes.*m; };
}

DynamicColor::RoleOf roleOf(Member m)
{
    // The member is looked up when the lambda is called, which lets a role name a background that
    // the constructor has not filled in yet.
    return [m](const S&) { return &(roles().*m); };
}

const DynamicColor* highestSurface(const S& s)
{
    // The neutral background surfaces run from 87 to 100 in light and from 4 to 24 in dark. This
    // picks the end nearest the text, 87 or 24, so dark text that is readable on 87 is more so on
    // 98.
    return s.dark ? &roles().surfaceBright : &roles().surfaceDim;
}

// The ratios rise along the curve. 21 is the ratio of black on white, the highest there is, so the
// last entry can only be met by those two extremes.
constexpr ContrastCurve kTextCurve { 4.5, 7, 11, 21 };
constexpr ContrastCurve kAccentCurve { 3, 4.5, 7, 7 };
// Any two tones have a ratio of at least 1, so the first two entries let a container sit as close
// to the surface as its own tone puts it.
constexpr ContrastCurve kContainerCurve { 1, 1, 3, 4.5 };

// A surface: its tone as given, nothing beneath it.
DynamicColor surfaceRole(const char* name, PaletteMember palette, double lightTone, double darkTone,
                         bool isBackground = true)
{
    DynamicColor c;
    c.name = name;
    c.palette = paletteOf(palette);
    // The tones are captured by value because the lambda runs long after this call has returned.
    c.tone = [=](const S& s) { return pick(s, lightTone, darkTone); };
    c.isBackground = isBackground;
    return c;
}

// A role drawn on the most contrasting surface, or on another role.
DynamicColor role(const char* name, PaletteMember palette, DynamicColor::ToneOf tone, ContrastCurve curve,
                  DynamicColor::RoleOf background = highestSurface, bool isBackground = false)
{
    // The tone is what the role would like to have; the curve and the background say how much
    // contrast it needs against what lies under it. Accents and containers pass highestSurface
    // explicitly just to reach the last flag.
    DynamicColor c;
    c.name = name;
    c.palette = paletteOf(palette);
    c.tone = std::move(tone);
    c.isBackground = isBackground;
    c.background = std::move(background);
    c.contrastCurve = curve;
    return c;
}

// An accent and its container stay ten tones apart, the container nearer the
// surface.
void pairUp(DynamicColor& accent, DynamicColor& container, Member accentM, Member containerM)
{
    // Both roles carry the same pair in the same order, so the gap is described alike whichever of
    // them is resolved. It matters when the wanted tones are close: in light, a fidelity seed of
    // tone 45 puts the container at 45 and primary at 40, only five apart.
    const auto pair = [accentM, containerM](const S&) {
        return ToneDeltaPair { &(roles().*containerM), &(roles().*accentM), 10, TonePolarity::nearer, false };
    };
    accent.toneDeltaPair = pair;
    container.toneDeltaPair = pair;
}

// Each pairUp call has to come after both of its roles are assigned, since an assignment replaces
// the whole DynamicColor and would drop the pair. The roles themselves can be filled in any order,
// because they reach each other only through lambdas that run later.
Roles::Roles()
{
    using P = TonalPalettes;
    surfaceDim = surfaceRole("surface_dim", &P::neutral, 87, 6);
    surfaceBright = surfaceRole("surface_bright", &P::neutral, 98, 24);
    surface = surfaceRole("surface", &P::neutral, 98, 6);
    // From lowest to highest the containers move towards the text in both themes: 100, 96, 94, 92,
    // 90 in light and 4, 10, 12, 17, 22 in dark.
    surfaceContainerLowest = surfaceRole("surface_container_lowest", &P::neutral, 100, 4);
    surfaceContainerLow = surfaceRole("surface_container_low", &P::neutral, 96, 10);
    surfaceContainer = surfaceRole("surface_container", &P::neutral, 94, 12);
    surfaceContainerHigh = surfaceRole("surface_container_high", &P::neutral, 92, 17);
    surfaceContainerHighest = surfaceRole("surface_container_highest", &P::neutral, 90, 22);
    surfaceVariant = surfaceRole("surface_variant", &P::neutralVariant, 90, 30);
    inverseSurface = surfaceRole("inverse_surface", &P::neutral, 20, 90, false);
    shadow = surfaceRole("shadow", &P::neutral, 0, 0, false);
    scrim = surfaceRole("scrim", &P::neutral, 0, 0, false);
    // These are the tones primary usually wants, but with no curve, pair or monochrome case: where
    // a monochrome primary asks for 0 in light, the tint stays at 40.
    surfaceTint = surfaceRole("surface_tint", &P::primary, 40, 80);

    onSurface = role(
        "on_surface", &P::neutral, [](const S& s) { return pick(s, 10, 90); }, kTextCurve);
    onSurfaceVariant
        = role("on_surface_variant", &P::neutralVariant, [](const S& s) { return pick(s, 30, 80); }, { 3, 4.5, 7, 11 });
    // Measured against the inverse surface, whose tones run opposite to the theme: 95 on 20 in
    // light, 20 on 90 in dark.
    onInverseSurface = role(
        "inverse_on_surface", &P::neutral, [](const S& s) { return pick(s, 95, 20); }, kTextCurve,
        roleOf(&Roles::inverseSurface));
    outline = role("outline", &P::neutralVariant, [](const S& s) { return pick(s, 50, 60); }, { 1.5, 3, 4.5, 7 });
    outlineVariant = role(
        "outline_variant", &P::neutralVariant, [](const S& s) { return pick(s, 80, 30); }, kContainerCurve);

    primary = role(
        "primary", &P::primary, [](const S& s) { return isMonochrome(s) ? pick(s, 0, 100) : pick(s, 40, 80); },
        kAccentCurve, highestSurface, true);
    onPrimary = role(
        "on_primary", &P::primary, [](const S& s) { return isMonochrome(s) ? pick(s, 90, 10) : pick(s, 100, 20); },
        kTextCurve, roleOf(&Roles::primary));
    primaryContainer = role(
        "primary_container", &P::primary,
        [](const S& s) {
            // The seed's tone is used unchanged in light and dark, so here the container does not
            // follow the theme as the 90 and 30 below do.
            if (isFidelity(s))
                return s.palettes.source.tone;
            return isMonochrome(s) ? pick(s, 25, 85) : pick(s, 90, 30);
        },
        kContainerCurve, highestSurface, true);
    onPrimaryContainer = role(
        "on_primary_container", &P::primary,
        [](const S& s) {
            // The container may have any tone here, so a fixed 10 or 90 could be unreadable on it;
            // the text tone is worked out from the container's instead. This is the tone the
            // container asks for, before its own contrast and pair are applied.
            if (isFidelity(s))
                return contrast::foregroundTone(roles().primaryContainer.tone(s), 4.5);
            return isMonochrome(s) ? pick(s, 100, 0) : pick(s, 10, 90);
        },
        kTextCurve, roleOf(&Roles::primaryContainer));
    // Primary's usual 40 and 80 are swapped, because this accent lies on the inverse surface.
    inversePrimary = role(
        "inverse_primary", &P::primary, [](const S& s) { return pick(s, 80, 40); }, kAccentCurve,
        roleOf(&Roles::inverseSurface));
    pairUp(primary, primaryContainer, &Roles::primary, &Roles::primaryContainer);

    secondary = role(
        "secondary", &P::secondary, [](const S& s) { return pick(s, 40, 80); }, kAccentCurve, highestSurface, true);
    onSecondary = role(
        "on_secondary", &P::secondary, [](const S& s) { return isMonochrome(s) ? pick(s, 100, 10) : pick(s, 100, 20); },
        kTextCurve, roleOf(&Roles::secondary));
    secondaryContainer = role(
        "secondary_container", &P::secondary,
        [](const S& s) {
            const double initial = pick(s, 90, 30);
            if (isMonochrome(s))
                return pick(s, 85, 30);
            if (!isFidelity(s))
                return initial;
            const TonalPalette& p = s.palettes.secondary;
            // In light the walk goes down from 90, in dark up from 30, so either way the container
            // leaves the surface's end of the scale to gain colour.
            return toneForChroma(p.hue, p.chroma, initial, !s.dark);
        },
        kContainerCurve, highestSurface, true);
    onSecondaryContainer = role(
        "on_secondary_container", &P::secondary,
        [](const S& s) {
            if (isFidelity(s))
                return contrast::foregroundTone(roles().secondaryContainer.tone(s), 4.5);
            return pick(s, 10, 90);
        },
        kTextCurve, roleOf(&Roles::secondaryContainer));
    pairUp(secondary, secondaryContainer, &Roles::secondary, &Roles::secondaryContainer);

    tertiary = role(
        "tertiary", &P::tertiary, [](const S& s) { return isMonochrome(s) ? pick(s, 25, 90) : pick(s, 40, 80); },
        kAccentCurve, highestSurface, true);
    onTertiary = role(
        "on_tertiary", &P::tertiary, [](const S& s) { return isMonochrome(s) ? pick(s, 90, 10) : pick(s, 100, 20); },
        kTextCurve, roleOf(&Roles::tertiary));
    tertiaryContainer = role(
        "tertiary_container", &P::tertiary,
        [](const S& s) {
            if (isMonochrome(s))
                return pick(s, 49, 60);
            if (!isFidelity(s))
                return pick(s, 90, 30);
            const TonalPalette& p = s.palettes.tertiary;
            // The seed's tone is tried with the tertiary hue and chroma, and only the tone of the
            // corrected colour is kept; hue and chroma still come from the palette.
            return fixIfDisliked(Hct::from(p.hue, p.chroma, s.palettes.source.tone)).tone;
        },
        kContainerCurve, highestSurface, true);
    onTertiaryContainer = role(
        "on_tertiary_container", &P::tertiary,
        [](const S& s) {
            if (isMonochrome(s))
                return pick(s, 100, 0);
            if (!isFidelity(s))
                return pick(s, 10, 90);
            return contrast::foregroundTone(roles().tertiaryContainer.tone(s), 4.5);
        },
        kTextCurve, roleOf(&Roles::tertiaryContainer));
    pairUp(tertiary, tertiaryContainer, &Roles::tertiary, &Roles::tertiaryContainer);

    // The error group has no variant cases: its wanted tones depend on light or dark alone.
    error = role(
        "error", &P::error, [](const S& s) { return pick(s, 40, 80); }, kAccentCurve, highestSurface, true);
    onError = role(
        "on_error", &P::error, [](const S& s) { return pick(s, 100, 20); }, kTextCurve, roleOf(&Roles::error));
    errorContainer = role(
        "error_container", &P::error, [](const S& s) { return pick(s, 90, 30); }, kContainerCurve, highestSurface,
        true);
    onErrorContainer = role(
        "on_error_container", &P::error, [](const S& s) { return pick(s, 10, 90); }, kTextCurve,
        roleOf(&Roles::errorContainer));
    pairUp(error, errorContainer, &Roles::error, &Roles::errorContainer);
}

} // namespace

// Resolves the shared roles against one set of palettes and one brightness. A new role needs a
// member, an assignment in the constructor and a line here. surfaceDim and surfaceBright are not
// copied out; within this code they serve as the background that other roles are measured against.
ColorScheme colorScheme(const TonalPalettes& palettes, Brightness brightness)
{
    const Roles& r = roles();
    const DynamicScheme s { palettes, brightness == Brightness::dark, 0.0 };
    const auto at = [&s](const DynamicColor& c) { return c.argbIn(s); };
    ColorScheme out;
    out.dark = s.dark;
    out.primary = at(r.primary);
    out.onPrimary = at(r.onPrimary);
    out.primaryContainer = at(r.primaryContainer);
    out.onPrimaryContainer = at(r.onPrimaryContainer);
    out.secondary = at(r.secondary);
    out.onSecondary = at(r.onSecondary);
    out.secondaryContainer = at(r.secondaryContainer);
    out.onSecondaryContainer = at(r.onSecondaryContainer);
    out.tertiary = at(r.tertiary);
    out.onTertiary = at(r.onTertiary);
    out.tertiaryContainer = at(r.tertiaryContainer);
    out.onTertiaryContainer = at(r.onTertiaryContainer);
    out.error = at(r.error);
    out.onError = at(r.onError);
    out.errorContainer = at(r.errorContainer);
    out.onErrorContainer = at(r.onErrorContainer);
    out.surface = at(r.surface);
    out.surfaceTint = at(r.surfaceTint);
    out.surfaceContainerLowest = at(r.surfaceContainerLowest);
    out.surfaceContainerLow = at(r.surfaceContainerLow);
    out.surfaceContainer = at(r.surfaceContainer);
    out.surfaceContainerHigh = at(r.surfaceContainerHigh);
    out.surfaceContainerHighest = at(r.surfaceContainerHighest);
    out.onSurface = at(r.onSurface);
    out.surfaceVariant = at(r.surfaceVariant);
    out.onSurfaceVariant = at(r.onSurfaceVariant);
    out.outline = at(r.outline);
    out.outlineVariant = at(r.outlineVariant);
    out.inverseSurface = at(r.inverseSurface);
    out.onInverseSurface = at(r.onInverseSurface);
    out.inversePrimary = at(r.inversePrimary);
    out.shadow = at(r.shadow);
    out.scrim = at(r.scrim);
    return out;
}

} // namespace kestivo
