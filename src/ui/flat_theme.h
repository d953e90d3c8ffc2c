#pragma once

// The flat look three skins give the whole application: no elevation, no
// ripples, hairline borders, corners and colours from the skin's palette.
// skinFlatTheme turns a base theme and a palette into that theme; a skin's
// theme operation may adjust it further, and the project's Controls read the
// result through the Theme singleton (theme_styles.h).

#include "ui/color_scheme.h"
#include "ui/zuvi_palette.h"

#include <QString>

namespace kestivo {

struct TextStyle {
    double size = 14;
    int weight = 400;
    Argb color = 0;
    /// Line height as a multiple of the size; 0: the font's own.
    double height = 0;
    double letterSpacing = 0;
};

/// The Material 3 type scale the flat look reads four styles of.
struct TextTheme {
    TextStyle labelLarge { 14, 500 };
    TextStyle titleLarge { 22, 400 };
    TextStyle bodyMedium { 14, 400 };
    TextStyle bodySmall { 12, 400 };
};

struct BaseTheme {
    ColorScheme scheme;
    TextTheme text;
};

struct ButtonStyle {
    Argb background = 0, foreground = 0, disabledBackground = 0, disabledForeground = 0;
    double radius = 0, minWidth = 0, minHeight = 0, padH = 0, padV = 0, elevation = 0;
    Argb side = 0;
    double sideWidth = 0;
    TextStyle text;
};

struct FlatTheme {
    ColorScheme scheme;
    TextTheme text;
    Argb scaffoldBackground = 0, canvas = 0, card = 0, divider = 0;
    /// No splash: pressing shows the wash colour.
    Argb splash = 0, highlight = 0, hover = 0;

    struct {
        Argb background = 0, foreground = 0;
        double elevation = 0;
        bool centerTitle = true;
        TextStyle title;
    } appBar;
    struct {
        Argb color = 0;
        double radius = 0, elevation = 0;
    } cardStyle;
    struct {
        Argb color = 0;
        double thickness = 0;
    } dividerStyle;
    struct {
        Argb icon = 0, text = 0;
        TextStyle subtitle;
    } listRow;
    ButtonStyle filledButton, raisedButton, outlinedButton, textButton;
    Argb iconButtonForeground = 0;
    struct {
        Argb fill = 0, border = 0, focusedBorder = 0, errorBorder = 0;
        double radius = 0, padH = 0, padV = 0;
        TextStyle hint;
    } input;
    struct {
        Argb thumb = 0, thumbDisabled = 0, trackOn = 0, trackOff = 0, trackOnDisabled = 0, trackOffDisabled = 0;
        /// A glyph on the thumb, even an invisible one, keeps the thumb at its
        /// full size in both positions; without one it shrinks when off.
        bool thumbGlyph = false;
    } switchStyle;
    struct {
        Argb fill = 0, check = 0, side = 0;
        double radius = 3, sideWidth = 1.2;
    } checkbox;
    struct {
        Argb selected = 0, unselected = 0;
    } radio;
    struct {
        Argb background = 0, selected = 0;
        double radius = 0;
        TextStyle label;
    } chip;
    struct {
        Argb background = 0;
        double radius = 0;
        TextStyle title, content;
    } dialog;
    struct {
        Argb background = 0;
        double topRadius = 0;
    } bottomSheet;
    struct {
        Argb color = 0, side = 0, shadow = 0;
        double radius = 0, sideWidth = 0.5, elevation = 6;
    } popupMenu;
    struct {
        Argb background = 0;
        double radius = 0;
        TextStyle content;
    } snackBar;
    struct {
        Argb indicator = 0, divider = 0, label = 0, unselectedLabel = 0;
        TextStyle labelStyle, unselectedStyle;
    } tabBar;
    struct {
        double height = 56;
        Argb background = 0, indicator = 0;
    } navigationBar;
    struct {
        Argb color = 0, linearTrack = 0, circularTrack = 0;
    } progress;
    struct {
        Argb active = 0, inactive = 0, thumb = 0;
    } slider;
    struct {
        Argb background = 0;
        double radius = 3;
        TextStyle text;
    } tooltip;
    struct {
        Argb side = 0;
        double radius = 0;
    } segmented;
    struct {
        Argb cursor = 0, selection = 0, handle = 0;
    } textSelection;
};

/// Alpha-blends fg over bg.
Argb composite(Argb fg, Argb bg);

/// Pure; the palette's radiusField, bgBottom, primary2, primaryDark,
/// success, warning and shadows do not reach the theme.
FlatTheme skinFlatTheme(const BaseTheme& base, const ZuviPalette& palette);

} // namespace kestivo
