/*
 * Copies the parts of a FlatTheme into the value types that QML reads. Every packed colour goes
 * through one helper, numbers and flags are taken over as they are, and nested text styles are
 * built by the ThemeTextStyle constructor. Nothing keeps a reference to the theme, so a style
 * stays valid after the theme is rebuilt.
 */
#include "ui/theme_styles.h"

namespace kestivo {

namespace {

// Uses fromRgba because building a QColor straight from the packed number would ignore its alpha
// and make it opaque. 0x80FF0000 comes out as red with alpha 128.
QColor colour(Argb argb)
{
    return QColor::fromRgba(argb);
}

} // namespace

// The source's height becomes lineHeight here, still a multiple of the size and not a length in
// pixels.
ThemeTextStyle::ThemeTextStyle(const TextStyle& style)
    : size(style.size)
    , weight(style.weight)
    , color(colour(style.color))
    , lineHeight(style.height)
    , letterSpacing(style.letterSpacing)
{ }

// The title is initialised directly from the theme's TextStyle, which is what allows the
// ThemeTextStyle constructor to be explicit.
ThemeAppBarStyle::ThemeAppBarStyle(const FlatTheme& theme)
    : background(colour(theme.appBar.background))
    , foreground(colour(theme.appBar.foreground))
    , centerTitle(theme.appBar.centerTitle)
    , title(theme.appBar.title)
{ }

// fullSizeThumb is filled from the theme's thumbGlyph, so a search for either name alone misses
// half of the link.
ThemeSwitchStyle::ThemeSwitchStyle(const FlatTheme& theme)
    : thumb(colour(theme.switchStyle.thumb))
    , thumbDisabled(colour(theme.switchStyle.thumbDisabled))
    , trackOn(colour(theme.switchStyle.trackOn))
    , trackOff(colour(theme.switchStyle.trackOff))
    , trackOnDisabled(colour(theme.switchStyle.trackOnDisabled))
    , trackOffDisabled(colour(theme.switchStyle.trackOffDisabled))
    , fullSizeThumb(theme.switchStyle.thumbGlyph)
{ }

// Takes one ButtonStyle and not the whole theme, so the caller decides which kind of button it
// describes.
ThemeButtonStyle::ThemeButtonStyle(const ButtonStyle& style)
    : background(colour(style.background))
    , foreground(colour(style.foreground))
    , disabledBackground(colour(style.disabledBackground))
    , disabledForeground(colour(style.disabledForeground))
    , radius(style.radius)
    , minWidth(style.minWidth)
    , minHeight(style.minHeight)
    , padH(style.padH)
    , padV(style.padV)
    , side(colour(style.side))
    , sideWidth(style.sideWidth)
    , text(style.text)
{ }

ThemeDialogStyle::ThemeDialogStyle(const FlatTheme& theme)
    : background(colour(theme.dialog.background))
    , radius(theme.dialog.radius)
    , title(theme.dialog.title)
    , content(theme.dialog.content)
{ }

ThemeProgressStyle::ThemeProgressStyle(const FlatTheme& theme)
    : color(colour(theme.progress.color))
    , linearTrack(colour(theme.progress.linearTrack))
    , circularTrack(colour(theme.progress.circularTrack))
{ }

// The three outline colours are copied separately; the control picks one by its state.
ThemeInputStyle::ThemeInputStyle(const FlatTheme& theme)
    : fill(colour(theme.input.fill))
    , border(colour(theme.input.border))
    , focusedBorder(colour(theme.input.focusedBorder))
    , errorBorder(colour(theme.input.errorBorder))
    , radius(theme.input.radius)
    , padH(theme.input.padH)
    , padV(theme.input.padV)
    , hint(theme.input.hint)
{ }

ThemeCheckboxStyle::ThemeCheckboxStyle(const FlatTheme& theme)
    : fill(colour(theme.checkbox.fill))
    , check(colour(theme.checkbox.check))
    , side(colour(theme.checkbox.side))
    , radius(theme.checkbox.radius)
    , sideWidth(theme.checkbox.sideWidth)
{ }

ThemeChipStyle::ThemeChipStyle(const FlatTheme& theme)
    : background(colour(theme.chip.background))
    , selected(colour(theme.chip.selected))
    , radius(theme.chip.radius)
    , label(theme.chip.label)
{ }

ThemeSheetStyle::ThemeSheetStyle(const FlatTheme& theme)
    : background(colour(theme.bottomSheet.background))
    , topRadius(theme.bottomSheet.topRadius)
{ }

// The shadow keeps its own alpha from the theme, apart from the elevation.
ThemeMenuStyle::ThemeMenuStyle(const FlatTheme& theme)
    : color(colour(theme.popupMenu.color))
    , side(colour(theme.popupMenu.side))
    , shadow(colour(theme.popupMenu.shadow))
    , radius(theme.popupMenu.radius)
    , sideWidth(theme.popupMenu.sideWidth)
    , elevation(theme.popupMenu.elevation)
{ }

ThemeSnackStyle::ThemeSnackStyle(const FlatTheme& theme)
    : background(colour(theme.snackBar.background))
    , radius(theme.snackBar.radius)
    , content(theme.snackBar.content)
{ }

// The label colours and the text styles are separate inputs. Each text style also brings a colour
// of its own, and the two are not merged here.
ThemeTabBarStyle::ThemeTabBarStyle(const FlatTheme& theme)
    : indicator(colour(theme.tabBar.indicator))
    , divider(colour(theme.tabBar.divider))
    , label(colour(theme.tabBar.label))
    , unselectedLabel(colour(theme.tabBar.unselectedLabel))
    , labelStyle(theme.tabBar.labelStyle)
    , unselectedStyle(theme.tabBar.unselectedStyle)
{ }

ThemeNavBarStyle::ThemeNavBarStyle(const FlatTheme& theme)
    : height(theme.navigationBar.height)
    , background(colour(theme.navigationBar.background))
    , indicator(colour(theme.navigationBar.indicator))
{ }

ThemeSliderStyle::ThemeSliderStyle(const FlatTheme& theme)
    : active(colour(theme.slider.active))
    , inactive(colour(theme.slider.inactive))
    , thumb(colour(theme.slider.thumb))
{ }

ThemeTooltipStyle::ThemeTooltipStyle(const FlatTheme& theme)
    : background(colour(theme.tooltip.background))
    , radius(theme.tooltip.radius)
    , text(theme.tooltip.text)
{ }

// Alpha is kept, so a translucent selection colour lets the text under it show through.
ThemeSelectionStyle::ThemeSelectionStyle(const FlatTheme& theme)
    : cursor(colour(theme.textSelection.cursor))
    , selection(colour(theme.textSelection.selection))
    , handle(colour(theme.textSelection.handle))
{ }

} // namespace kestivo
