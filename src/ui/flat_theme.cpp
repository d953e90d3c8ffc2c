/*
 * Builds a complete FlatTheme from a base theme and a skin's palette. skinFlatTheme derives a few
 * shared values first, then fills the colour scheme, then the style of each control, from the same
 * palette entries, so a control and the scheme role beside it agree. Text styles start from the
 * base type scale and pass through restyle. Nothing is kept between calls, and neither input is
 * changed.
 */
#include "ui/flat_theme.h"

#include <cmath>

namespace kestivo {

namespace {

constexpr Argb kWhite = 0xFFFFFFFF;
constexpr Argb kTransparent = 0x00000000;

// Works on its own copy, so line height and letter spacing carry over from the style passed in. A
// colour of 0 means "keep the style's own", so fully transparent black cannot be set through here.
TextStyle restyle(TextStyle style, double size, int weight, Argb color = 0)
{
    style.size = size;
    style.weight = weight;
    if (color)
        style.color = color;
    return style;
}

} // namespace

// Source-over blending on colours that are not premultiplied: each channel is weighted by its
// alpha, then divided by the resulting alpha. Half-transparent red over a fully transparent
// background therefore stays the same red at half alpha instead of darkening.
Argb composite(Argb fg, Argb bg)
{
    const double fa = (fg >> 24) / 255.0, ba = (bg >> 24) / 255.0;
    const double outA = fa + ba * (1 - fa);
    // Both colours are fully transparent; leaving here avoids dividing by zero below.
    if (outA <= 0)
        return kTransparent;
    const auto channel = [&](int shift) {
        const double f = ((fg >> shift) & 0xFF) / 255.0, b = ((bg >> shift) & 0xFF) / 255.0;
        return static_cast<Argb>(std::lround((f * fa + b * ba * (1 - fa)) / outA * 255));
    };
    return (static_cast<Argb>(std::lround(outA * 255)) << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
}

FlatTheme skinFlatTheme(const BaseTheme& base, const ZuviPalette& p)
{
    const bool dark = base.scheme.dark;
    // Blended down to one colour rather than left translucent, so over an opaque surface the tint
    // is opaque and looks the same wherever it is placed.
    const Argb tint = composite(withAlpha(p.primary, dark ? 0.24 : 0.10), p.surface);
    const Argb wash = withAlpha(p.textPrimary, dark ? 0.08 : 0.05);
    // The light variant is black at alpha 0xE6, 230/255 or about 0.90; the dark one is opaque.
    // Both carry white text in the snack bar and tooltip.
    const Argb overlayGrey = dark ? 0xFF3A3A3A : 0xE6000000;
    const TextStyle buttonText = restyle(base.text.labelLarge, 16, 600);

    FlatTheme t;
    t.text = base.text;
    ColorScheme& s = t.scheme;
    // Copied before the overrides, so the dark flag and the roles not assigned below keep their
    // base values.
    s = base.scheme;
    s.primary = p.primary;
    s.onPrimary = p.onPrimary;
    s.primaryContainer = tint;
    s.onPrimaryContainer = p.primary;
    s.secondary = p.primary;
    s.onSecondary = p.onPrimary;
    s.secondaryContainer = tint;
    s.onSecondaryContainer = p.primary;
    s.tertiary = p.primary;
    s.onTertiary = p.onPrimary;
    s.surface = p.surface;
    s.onSurface = p.textPrimary;
    s.onSurfaceVariant = p.textSecondary;
    s.surfaceTint = kTransparent;
    // The five container levels collapse to two palette colours: the lowest two match the surface,
    // the other three use the alternate one.
    s.surfaceContainerLowest = p.surface;
    s.surfaceContainerLow = p.surface;
    s.surfaceContainer = p.surfaceAlt;
    s.surfaceContainerHigh = p.surfaceAlt;
    s.surfaceContainerHighest = p.surfaceAlt;
    s.outline = p.borderStrong;
    s.outlineVariant = p.border;
    s.error = p.danger;
    s.onError = kWhite;

    t.scaffoldBackground = p.bgTop;
    t.canvas = p.surface;
    t.card = p.surface;
    t.divider = p.border;
    t.splash = kTransparent;
    t.highlight = wash;
    t.hover = wash;

    // These braces fill the structs by position, so reordering fields in the header would silently
    // move values between them.
    t.appBar = { p.surface, p.textPrimary, 0, true, restyle(base.text.titleLarge, 17, 600, p.textPrimary) };
    t.cardStyle = { p.surface, p.radiusCard, 0 };
    t.dividerStyle = { p.border, 0.5 };
    // Passing the style's own size and weight back changes nothing but its colour.
    t.listRow = { p.textSecondary, p.textPrimary,
                  restyle(base.text.bodySmall, base.text.bodySmall.size, base.text.bodySmall.weight, p.textSecondary) };

    ButtonStyle filled;
    filled.background = p.primary;
    filled.foreground = p.onPrimary;
    filled.disabledBackground = withAlpha(p.primary, 0.4);
    filled.disabledForeground = withAlpha(p.onPrimary, 0.8);
    filled.radius = p.radiusButton;
    filled.minWidth = 64;
    filled.minHeight = 44;
    filled.padH = 20;
    filled.padV = 12;
    filled.text = buttonText;
    t.filledButton = filled;
    t.raisedButton = filled;

    // The background is left at 0, fully transparent, so what lies behind the button shows
    // through.
    ButtonStyle outlined;
    outlined.foreground = p.primary;
    outlined.side = p.primary;
    outlined.sideWidth = 1;
    outlined.radius = p.radiusButton;
    outlined.minWidth = 64;
    outlined.minHeight = 44;
    outlined.padH = 20;
    outlined.padV = 12;
    outlined.text = buttonText;
    t.outlinedButton = outlined;

    ButtonStyle text;
    text.foreground = p.primary;
    text.radius = p.radiusButton;
    text.text = restyle(base.text.labelLarge, 15, 500);
    t.textButton = text;
    t.iconButtonForeground = p.textPrimary;

    t.input = { p.surfaceAlt,
                p.borderStrong,
                p.primary,
                p.danger,
                p.radiusButton,
                12,
                13,
                restyle(base.text.labelLarge, 15, 400, p.textDim) };
    t.switchStyle = { kWhite,         withAlpha(kWhite, 0.6),    p.primary,
                      p.borderStrong, withAlpha(p.primary, 0.4), withAlpha(p.borderStrong, 0.4),
                      false };
    t.checkbox = { p.primary, p.onPrimary, p.textDim, 3, 1.2 };
    t.radio = { p.primary, p.textDim };
    t.chip = { p.surfaceAlt, tint, p.radiusChip, restyle(base.text.labelLarge, 13, 400, p.textPrimary) };
    TextStyle content = restyle(base.text.bodyMedium, 15, base.text.bodyMedium.weight, p.textSecondary);
    content.height = 1.5;
    t.dialog = { p.surface, p.radiusCard, restyle(base.text.titleLarge, 18, 600, p.textPrimary), content };
    t.bottomSheet = { p.surface, p.radiusCard };
    // The one style here with an elevation, 6, paired with a faint black shadow.
    t.popupMenu = { p.surface, p.border, withAlpha(0xFF000000, 0.18), p.radiusButton, 0.5, 6 };
    t.snackBar = { overlayGrey, p.radiusButton, restyle(base.text.labelLarge, 14, 400, kWhite) };
    // Both label styles share size 15, so selecting a tab changes weight and colour but not text
    // size.
    t.tabBar = { p.primary,
                 p.border,
                 p.primary,
                 p.textSecondary,
                 restyle(base.text.labelLarge, 15, 600),
                 restyle(base.text.labelLarge, 15, 400) };
    t.navigationBar = { 56, p.surface, kTransparent };
    t.progress = { p.primary, p.border, kTransparent };
    t.slider = { p.primary, p.border, kWhite };
    t.tooltip = { overlayGrey, 3, restyle(base.text.labelLarge, 12, 400, kWhite) };
    t.segmented = { p.borderStrong, p.radiusButton };
    t.textSelection = { p.primary, withAlpha(p.primary, 0.25), p.primary };
    return t;
}

} // namespace kestivo
