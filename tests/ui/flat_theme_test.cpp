/*
 * Checks how skinFlatTheme merges a skin palette with a base theme. The palette gives the colours
 * and radii, while the base gives the brightness, which selects how strong tints and washes are,
 * and the roles the palette does not cover. Both tests build their input from the same two
 * helpers.
 */
#include "ui/flat_theme.h"

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

ZuviPalette palette()
{
    ZuviPalette p;
    p.bgTop = 0xFFF2F2F7;
    p.surface = 0xFFFFFFFF;
    p.surfaceAlt = 0xFFF2F2F7;
    p.border = 0xFFE5E5EA;
    p.borderStrong = 0xFFC7C7CC;
    p.primary = 0xFF007AFF;
    p.onPrimary = 0xFFFFFFFF;
    p.danger = 0xFFFF3B30;
    p.textPrimary = 0xFF000000;
    p.textSecondary = 0xFF6E6E73;
    p.textDim = 0xFFAEAEB2;
    // The four radii all differ, so a control that takes the wrong one is noticed.
    p.radiusCard = 14;
    p.radiusField = 10;
    p.radiusChip = 8;
    p.radiusButton = 12;
    return p;
}

BaseTheme base(bool dark)
{
    BaseTheme b;
    b.scheme.dark = dark;
    // A value found nowhere in the palette, so its presence in the result proves it came from the
    // base.
    b.scheme.inverseSurface = 0xFF303030;
    return b;
}

} // namespace

TEST(FlatTheme, TintAndWashFollowTheBrightness)
{
    const auto p = palette();
    const auto light = skinFlatTheme(base(false), p);
    EXPECT_EQ(light.highlight, withAlpha(p.textPrimary, 0.05));
    // With alpha 26 over white, red becomes 0 + 229 = 0xE5 and green about 12 + 229 = 0xF1, while
    // blue stays 0xFF.
    EXPECT_EQ(light.scheme.primaryContainer, composite(withAlpha(p.primary, 0.10), p.surface));
    // The palette is the same as for light, so every difference comes from the dark flag alone.
    const auto dark = skinFlatTheme(base(true), p);
    EXPECT_EQ(dark.hover, withAlpha(p.textPrimary, 0.08));
    EXPECT_EQ(dark.scheme.secondaryContainer, composite(withAlpha(p.primary, 0.24), p.surface));
    // Over an opaque surface the tint is opaque, so containers and selected
    // chips never let the page through.
    for (const auto& t : { light, dark }) {
        EXPECT_EQ(t.scheme.primaryContainer >> 24, 0xFFu);
        EXPECT_EQ(t.chip.selected, t.scheme.primaryContainer);
    }
    // 10 % (alpha 26 of 255) of 0x007AFF over white.
    EXPECT_EQ(light.scheme.primaryContainer, 0xFFE5F1FFu);
}

TEST(FlatTheme, RolesRadiiAndControlStates)
{
    const auto p = palette();
    const auto t = skinFlatTheme(base(false), p);
    EXPECT_EQ(t.scheme.onSurface, p.textPrimary);
    EXPECT_EQ(t.scheme.surfaceContainerHighest, p.surfaceAlt);
    EXPECT_EQ(t.scheme.outline, p.borderStrong);
    EXPECT_EQ(t.scheme.onError, 0xFFFFFFFFu);
    EXPECT_EQ(t.scheme.surfaceTint, 0x00000000u);
    // Kept from the base.
    EXPECT_EQ(t.scheme.inverseSurface, 0xFF303030u);
    // Inputs follow the button radius, not the field radius.
    EXPECT_EQ(t.input.radius, 12);
    EXPECT_EQ(t.cardStyle.radius, 14);
    EXPECT_EQ(t.chip.radius, 8);
    EXPECT_EQ(t.checkbox.radius, 3);
    // Disabled states keep the usual colour and lower its alpha, to 0.4 for fills and 0.8 for the
    // text on them.
    EXPECT_EQ(t.filledButton.disabledBackground, withAlpha(p.primary, 0.4));
    EXPECT_EQ(t.raisedButton.disabledForeground, withAlpha(p.onPrimary, 0.8));
    EXPECT_EQ(t.switchStyle.trackOnDisabled, withAlpha(p.primary, 0.4));
    EXPECT_EQ(t.switchStyle.thumbDisabled, withAlpha(0xFFFFFFFF, 0.6));
    EXPECT_EQ(t.switchStyle.trackOff, p.borderStrong);
    EXPECT_EQ(t.splash, 0x00000000u);
    // Alpha 0xE6 is 230 of 255, about 90 % black.
    EXPECT_EQ(t.snackBar.background, 0xE6000000u);
    EXPECT_EQ(skinFlatTheme(base(true), p).tooltip.background, 0xFF3A3A3Au);
    EXPECT_EQ(t.filledButton.text.size, 16);
    EXPECT_EQ(t.dialog.content.height, 1.5);
}
