/*
 * Carries each control's colours, sizes and text styles from the skin's theme to QML as plain
 * values. A default-constructed style is the empty one; the explicit constructor fills it from the
 * theme, or from one part of it for texts and buttons. Theme's getters return these by value, so a
 * binding holds a copy and sees new values only when Theme's changed signal makes it read again. A
 * new field needs a property, a member with a default and a line in the constructor in
 * theme_styles.cpp; without that last line it still compiles but keeps its default.
 */
#pragma once

// What the project's Controls read of the skin's theme (flat_theme.h): the
// top bar, switches, buttons, fields, check boxes, chips, sheets, menus,
// toasts, tab and navigation bars, sliders, tooltips, selections, dialogs
// and progress lines, as QML value types. Under a skin without a theme of its own they hold nothing and
// `Theme.themed` is false: the Controls keep their own look.

#include "ui/flat_theme.h"

#include <QColor>
#include <QMetaType>
#include <QtQml/qqmlregistration.h>

namespace kestivo {

// The text part that other styles hold by value, so it has to be defined before them.
class ThemeTextStyle {
    // A gadget has properties but no signals and no QObject identity, which is what lets the type
    // be copied freely. The macro leaves the access private, hence the public: further down.
    Q_GADGET
    QML_VALUE_TYPE(themeTextStyle)
    Q_PROPERTY(qreal size MEMBER size FINAL)
    /// On the 100 to 900 scale QML's font weights use.
    Q_PROPERTY(int weight MEMBER weight FINAL)
    /// Transparent: the control's own text colour.
    Q_PROPERTY(QColor color MEMBER color FINAL)
    /// A multiple of the size; 0: the font's own.
    Q_PROPERTY(qreal lineHeight MEMBER lineHeight FINAL)
    Q_PROPERTY(qreal letterSpacing MEMBER letterSpacing FINAL)

public:
    // Needed by QML to create the value type, and by the styles below, whose text members have no
    // initializer of their own.
    ThemeTextStyle() = default;
    // Explicit, so a theme's TextStyle does not turn into a QML style unnoticed in a call or
    // comparison.
    explicit ThemeTextStyle(const TextStyle& style);

    // Unlike the colours and lengths of the other styles, size and weight do not start out empty:
    // an unfilled text style still reads as 14 at weight 400.
    qreal size = 14;
    int weight = 400;
    // Qt::transparent is black with alpha 0. A transparent white from a theme looks the same but
    // does not compare equal to it, so test the alpha and not the whole colour.
    QColor color = Qt::transparent;
    qreal lineHeight = 0;
    qreal letterSpacing = 0;
    // Compares member by member, with exact equality for the numbers. Qt's meta-type system picks
    // this operator up to compare values held in a QVariant.
    bool operator==(const ThemeTextStyle&) const = default;
};

// The nested title is declared with its namespace in the property because moc records the type
// name as written, and Qt looks the type up by that name.
class ThemeAppBarStyle {
    Q_GADGET
    QML_VALUE_TYPE(themeAppBarStyle)
    Q_PROPERTY(QColor background MEMBER background FINAL)
    /// The bar's icons and actions.
    Q_PROPERTY(QColor foreground MEMBER foreground FINAL)
    Q_PROPERTY(bool centerTitle MEMBER centerTitle FINAL)
    Q_PROPERTY(kestivo::ThemeTextStyle title MEMBER title FINAL)

public:
    ThemeAppBarStyle() = default;
    // Reads only the appBar part of the theme.
    explicit ThemeAppBarStyle(const FlatTheme& theme);

    QColor background = Qt::transparent;
    QColor foreground = Qt::transparent;
    bool centerTitle = false;
    // Its colour is separate from foreground, which does not reach the title by itself.
    ThemeTextStyle title;
    // Depends on ThemeTextStyle having its own operator==; without that, this defaulted one would
    // be deleted.
    bool operator==(const ThemeAppBarStyle&) const = default;
};

// Holds the colours for all states at once and not the state itself. The track has four, for on
// and off, each enabled or disabled; the thumb has two, since its colour does not depend on on or
// off.
class ThemeSwitchStyle {
    Q_GADGET
    QML_VALUE_TYPE(themeSwitchStyle)
    Q_PROPERTY(QColor thumb MEMBER thumb FINAL)
    Q_PROPERTY(QColor thumbDisabled MEMBER thumbDisabled FINAL)
    Q_PROPERTY(QColor trackOn MEMBER trackOn FINAL)
    Q_PROPERTY(QColor trackOff MEMBER trackOff FINAL)
    Q_PROPERTY(QColor trackOnDisabled MEMBER trackOnDisabled FINAL)
    Q_PROPERTY(QColor trackOffDisabled MEMBER trackOffDisabled FINAL)
    /// The thumb keeps its full size when off.
    Q_PROPERTY(bool fullSizeThumb MEMBER fullSizeThumb FINAL)

public:
    ThemeSwitchStyle() = default;
    explicit ThemeSwitchStyle(const FlatTheme& theme);

    QColor thumb = Qt::transparent;
    QColor thumbDisabled = Qt::transparent;
    QColor trackOn = Qt::transparent;
    QColor trackOff = Qt::transparent;
    QColor trackOnDisabled = Qt::transparent;
    QColor trackOffDisabled = Qt::transparent;
    // Off unless the theme asks for it, so the empty style puts no demand on the thumb's size.
    bool fullSizeThumb = false;
    bool operator==(const ThemeSwitchStyle&) const = default;
};

// One type serves Theme's filled, text and outlined buttons; they differ only in the values they
// hold, so a field added here reaches all three.
class ThemeButtonStyle {
    Q_GADGET
    QML_VALUE_TYPE(themeButtonStyle)
    Q_PROPERTY(QColor background MEMBER background FINAL)
    Q_PROPERTY(QColor foreground MEMBER foreground FINAL)
    Q_PROPERTY(QColor disabledBackground MEMBER disabledBackground FINAL)
    Q_PROPERTY(QColor disabledForeground MEMBER disabledForeground FINAL)
    Q_PROPERTY(qreal radius MEMBER radius FINAL)
    Q_PROPERTY(qreal minWidth MEMBER minWidth FINAL)
    Q_PROPERTY(qreal minHeight MEMBER minHeight FINAL)
    Q_PROPERTY(qreal padH MEMBER padH FINAL)
    Q_PROPERTY(qreal padV MEMBER padV FINAL)
    /// The outline; transparent and 0 wide: none.
    Q_PROPERTY(QColor side MEMBER side FINAL)
    Q_PROPERTY(qreal sideWidth MEMBER sideWidth FINAL)
    Q_PROPERTY(kestivo::ThemeTextStyle text MEMBER text FINAL)

public:
    ThemeButtonStyle() = default;
    // Takes the part and not the theme, as a FlatTheme alone would not say which button is meant.
    explicit ThemeButtonStyle(const ButtonStyle& style);

    QColor background = Qt::transparent;
    QColor foreground = Qt::transparent;
    // The disabled colours are stored ready to use, so a control need not derive them by fading
    // the enabled ones.
    QColor disabledBackground = Qt::transparent;
    QColor disabledForeground = Qt::transparent;
    qreal radius = 0;
    // The minimum sizes are lower bounds; 0 leaves the size to the content and the padding.
    qreal minWidth = 0;
    qreal minHeight = 0;
    // Horizontal and vertical padding are one value each, so left and right cannot differ, nor top
    // and bottom.
    qreal padH = 0;
    qreal padV = 0;
    // Colour and width belong together: an outline shows only when the colour has some alpha and
    // the width is above 0.
    QColor side = Qt::transparent;
    qreal sideWidth = 0;
    // May carry a colour besides foreground; when that colour is transparent, the control's own
    // text colour applies.
    ThemeTextStyle text;
    bool operator==(const ThemeButtonStyle&) const = default;
};

// Title and content have separate text styles, so a change to one leaves the other alone.
class ThemeDialogStyle {
    Q_GADGET
    QML_VALUE_TYPE(themeDialogStyle)
    Q_PROPERTY(QColor background MEMBER background FINAL)
    Q_PROPERTY(qreal radius MEMBER radius FINAL)
    Q_PROPERTY(kestivo::ThemeTextStyle title MEMBER title FINAL)
    Q_PROPERTY(kestivo::ThemeTextStyle content MEMBER content FINAL)

public:
    ThemeDialogStyle() = default;
    explicit ThemeDialogStyle(const FlatTheme& theme);

    QColor background = Qt::transparent;
    qreal radius = 0;
    ThemeTextStyle title;
    ThemeTextStyle content;
    bool operator==(const ThemeDialogStyle&) const = default;
};

// Lines and circles share the colour of the moving part but have a track colour each, so a theme
// can give the track to one and leave it transparent for the other.
class ThemeProgressStyle {
    Q_GADGET
    QML_VALUE_TYPE(themeProgressStyle)
    Q_PROPERTY(QColor color MEMBER color FINAL)
    Q_PROPERTY(QColor linearTrack MEMBER linearTrack FINAL)
    Q_PROPERTY(QColor circularTrack MEMBER circularTrack FINAL)

public:
    ThemeProgressStyle() = default;
    explicit ThemeProgressStyle(const FlatTheme& theme);

    QColor color = Qt::transparent;
    QColor linearTrack = Qt::transparent;
    QColor circularTrack = Qt::transparent;
    bool operator==(const ThemeProgressStyle&) const = default;
};

/// A text field: its fill, its outline in each state and its hint.
class ThemeInputStyle {
    Q_GADGET
    QML_VALUE_TYPE(themeInputStyle)
    Q_PROPERTY(QColor fill MEMBER fill FINAL)
    Q_PROPERTY(QColor border MEMBER border FINAL)
    Q_PROPERTY(QColor focusedBorder MEMBER focusedBorder FINAL)
    Q_PROPERTY(QColor errorBorder MEMBER errorBorder FINAL)
    Q_PROPERTY(qreal radius MEMBER radius FINAL)
    Q_PROPERTY(qreal padH MEMBER padH FINAL)
    Q_PROPERTY(qreal padV MEMBER padV FINAL)
    Q_PROPERTY(kestivo::ThemeTextStyle hint MEMBER hint FINAL)

public:
    // Leaves fill and all outlines transparent, so a field drawn from it would show no frame;
    // check Theme.themed before using it.
    ThemeInputStyle() = default;
    explicit ThemeInputStyle(const FlatTheme& theme);

    QColor fill = Qt::transparent;
    // Only the outline's colour depends on the state. Radius and padding are shared, so moving to
    // focus or error does not shift the field's layout through this style.
    QColor border = Qt::transparent;
    QColor focusedBorder = Qt::transparent;
    QColor errorBorder = Qt::transparent;
    qreal radius = 0;
    qreal padH = 0;
    qreal padV = 0;
    // Covers the hint alone; the style has nothing for the typed text.
    ThemeTextStyle hint;
    bool operator==(const ThemeInputStyle&) const = default;
};

/// A check box: the fill when checked, its mark and its side when not.
class ThemeCheckboxStyle {
    Q_GADGET
    QML_VALUE_TYPE(themeCheckboxStyle)
    Q_PROPERTY(QColor fill MEMBER fill FINAL)
    Q_PROPERTY(QColor check MEMBER check FINAL)
    Q_PROPERTY(QColor side MEMBER side FINAL)
    Q_PROPERTY(qreal radius MEMBER radius FINAL)
    Q_PROPERTY(qreal sideWidth MEMBER sideWidth FINAL)

public:
    ThemeCheckboxStyle() = default;
    explicit ThemeCheckboxStyle(const FlatTheme& theme);

    QColor fill = Qt::transparent;
    // Drawn on top of fill, so the two need contrast in both the light and the dark theme.
    QColor check = Qt::transparent;
    QColor side = Qt::transparent;
    qreal radius = 0;
    // Goes with side: at 0 the unchecked box has no outline to show.
    qreal sideWidth = 0;
    bool operator==(const ThemeCheckboxStyle&) const = default;
};

/// A chip, plain and selected.
class ThemeChipStyle {
    Q_GADGET
    QML_VALUE_TYPE(themeChipStyle)
    Q_PROPERTY(QColor background MEMBER background FINAL)
    Q_PROPERTY(QColor selected MEMBER selected FINAL)
    Q_PROPERTY(qreal radius MEMBER radius FINAL)
    Q_PROPERTY(kestivo::ThemeTextStyle label MEMBER label FINAL)

public:
    ThemeChipStyle() = default;
    explicit ThemeChipStyle(const FlatTheme& theme);

    QColor background = Qt::transparent;
    // Replaces background for a selected chip. The label has one style for both states, so it has
    // to be readable on either colour.
    QColor selected = Qt::transparent;
    qreal radius = 0;
    ThemeTextStyle label;
    bool operator==(const ThemeChipStyle&) const = default;
};

/// A bottom sheet: rounded at the top only.
class ThemeSheetStyle {
    Q_GADGET
    QML_VALUE_TYPE(themeSheetStyle)
    Q_PROPERTY(QColor background MEMBER background FINAL)
    Q_PROPERTY(qreal topRadius MEMBER topRadius FINAL)

public:
    ThemeSheetStyle() = default;
    explicit ThemeSheetStyle(const FlatTheme& theme);

    QColor background = Qt::transparent;
    // A single value for both top corners; there is no field for the bottom ones.
    qreal topRadius = 0;
    bool operator==(const ThemeSheetStyle&) const = default;
};

/// A popup menu's card, the one raised surface of a flat skin.
class ThemeMenuStyle {
    Q_GADGET
    QML_VALUE_TYPE(themeMenuStyle)
    Q_PROPERTY(QColor color MEMBER color FINAL)
    Q_PROPERTY(QColor side MEMBER side FINAL)
    Q_PROPERTY(QColor shadow MEMBER shadow FINAL)
    Q_PROPERTY(qreal radius MEMBER radius FINAL)
    Q_PROPERTY(qreal sideWidth MEMBER sideWidth FINAL)
    Q_PROPERTY(qreal elevation MEMBER elevation FINAL)

public:
    ThemeMenuStyle() = default;
    explicit ThemeMenuStyle(const FlatTheme& theme);

    QColor color = Qt::transparent;
    QColor side = Qt::transparent;
    // Works together with elevation. The defaults, a transparent colour and a height of 0, give no
    // shadow.
    QColor shadow = Qt::transparent;
    qreal radius = 0;
    qreal sideWidth = 0;
    qreal elevation = 0;
    bool operator==(const ThemeMenuStyle&) const = default;
};

/// A toast.
class ThemeSnackStyle {
    Q_GADGET
    QML_VALUE_TYPE(themeSnackStyle)
    Q_PROPERTY(QColor background MEMBER background FINAL)
    Q_PROPERTY(qreal radius MEMBER radius FINAL)
    Q_PROPERTY(kestivo::ThemeTextStyle content MEMBER content FINAL)

public:
    ThemeSnackStyle() = default;
    // Reads only the snackBar part of the theme; Theme's inverse surface colours are separate
    // properties and do not come from here.
    explicit ThemeSnackStyle(const FlatTheme& theme);

    QColor background = Qt::transparent;
    qreal radius = 0;
    ThemeTextStyle content;
    bool operator==(const ThemeSnackStyle&) const = default;
};

/// A tab bar: the selected tab's indicator and label, the others' label.
class ThemeTabBarStyle {
    Q_GADGET
    QML_VALUE_TYPE(themeTabBarStyle)
    Q_PROPERTY(QColor indicator MEMBER indicator FINAL)
    Q_PROPERTY(QColor divider MEMBER divider FINAL)
    Q_PROPERTY(QColor label MEMBER label FINAL)
    Q_PROPERTY(QColor unselectedLabel MEMBER unselectedLabel FINAL)
    Q_PROPERTY(kestivo::ThemeTextStyle labelStyle MEMBER labelStyle FINAL)
    Q_PROPERTY(kestivo::ThemeTextStyle unselectedStyle MEMBER unselectedStyle FINAL)

public:
    ThemeTabBarStyle() = default;
    explicit ThemeTabBarStyle(const FlatTheme& theme);

    QColor indicator = Qt::transparent;
    QColor divider = Qt::transparent;
    // The label colours stand beside the text styles, which have colours too. A control has to
    // settle on one source for both states, or selected and unselected tabs may not match.
    QColor label = Qt::transparent;
    QColor unselectedLabel = Qt::transparent;
    ThemeTextStyle labelStyle;
    // A style of its own, so unselected tabs can differ in weight or size and not just in colour.
    ThemeTextStyle unselectedStyle;
    bool operator==(const ThemeTabBarStyle&) const = default;
};

/// The bottom navigation bar.
class ThemeNavBarStyle {
    Q_GADGET
    QML_VALUE_TYPE(themeNavBarStyle)
    Q_PROPERTY(qreal height MEMBER height FINAL)
    Q_PROPERTY(QColor background MEMBER background FINAL)
    Q_PROPERTY(QColor indicator MEMBER indicator FINAL)

public:
    ThemeNavBarStyle() = default;
    explicit ThemeNavBarStyle(const FlatTheme& theme);

    // The default of 0 is not a usable height: a bar that binds to it without checking
    // Theme.themed would collapse.
    qreal height = 0;
    QColor background = Qt::transparent;
    QColor indicator = Qt::transparent;
    bool operator==(const ThemeNavBarStyle&) const = default;
};

/// A slider.
class ThemeSliderStyle {
    Q_GADGET
    QML_VALUE_TYPE(themeSliderStyle)
    Q_PROPERTY(QColor active MEMBER active FINAL)
    Q_PROPERTY(QColor inactive MEMBER inactive FINAL)
    Q_PROPERTY(QColor thumb MEMBER thumb FINAL)

public:
    ThemeSliderStyle() = default;
    explicit ThemeSliderStyle(const FlatTheme& theme);

    // Colours only. Track thickness and thumb size stay with the control, whatever the skin.
    QColor active = Qt::transparent;
    QColor inactive = Qt::transparent;
    QColor thumb = Qt::transparent;
    bool operator==(const ThemeSliderStyle&) const = default;
};

/// A tooltip.
class ThemeTooltipStyle {
    Q_GADGET
    QML_VALUE_TYPE(themeTooltipStyle)
    Q_PROPERTY(QColor background MEMBER background FINAL)
    Q_PROPERTY(qreal radius MEMBER radius FINAL)
    Q_PROPERTY(kestivo::ThemeTextStyle text MEMBER text FINAL)

public:
    ThemeTooltipStyle() = default;
    explicit ThemeTooltipStyle(const FlatTheme& theme);

    QColor background = Qt::transparent;
    qreal radius = 0;
    // Its colour has to suit background, which comes from the same part of the theme.
    ThemeTextStyle text;
    bool operator==(const ThemeTooltipStyle&) const = default;
};

/// Text selection in fields: cursor, selected text and handles.
class ThemeSelectionStyle {
    Q_GADGET
    QML_VALUE_TYPE(themeSelectionStyle)
    Q_PROPERTY(QColor cursor MEMBER cursor FINAL)
    Q_PROPERTY(QColor selection MEMBER selection FINAL)
    Q_PROPERTY(QColor handle MEMBER handle FINAL)

public:
    ThemeSelectionStyle() = default;
    explicit ThemeSelectionStyle(const FlatTheme& theme);

    // The three colours are independent; none is derived from another when a theme leaves it
    // transparent.
    QColor cursor = Qt::transparent;
    QColor selection = Qt::transparent;
    QColor handle = Qt::transparent;
    // Compares the alpha as well, so two selections of the same hue but different strength count
    // as different.
    bool operator==(const ThemeSelectionStyle&) const = default;
};

} // namespace kestivo
