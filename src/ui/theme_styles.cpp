#include "ui/theme_styles.h"

namespace kestivo {

namespace {

QColor colour(Argb argb)
{
    return QColor::fromRgba(argb);
}

} // namespace

ThemeTextStyle::ThemeTextStyle(const TextStyle& style)
    : size(style.size)
    , weight(style.weight)
    , color(colour(style.color))
    , lineHeight(style.height)
    , letterSpacing(style.letterSpacing)
{ }

ThemeAppBarStyle::ThemeAppBarStyle(const FlatTheme& theme)
    : background(colour(theme.appBar.background))
    , foreground(colour(theme.appBar.foreground))
    , centerTitle(theme.appBar.centerTitle)
    , title(theme.appBar.title)
{ }

ThemeSwitchStyle::ThemeSwitchStyle(const FlatTheme& theme)
    : thumb(colour(theme.switchStyle.thumb))
    , thumbDisabled(colour(theme.switchStyle.thumbDisabled))
    , trackOn(colour(theme.switchStyle.trackOn))
    , trackOff(colour(theme.switchStyle.trackOff))
    , trackOnDisabled(colour(theme.switchStyle.trackOnDisabled))
    , trackOffDisabled(colour(theme.switchStyle.trackOffDisabled))
    , fullSizeThumb(theme.switchStyle.thumbGlyph)
{ }

ThemeButtonStyle::ThemeButtonStyle(const ButtonStyle& style)
    : background(colour(style.background))
    , foreground(colour(style.foreground))
    , disabledBackground(colour(style.disabledBackground))
    , disabledForeground(colour(style.disabledForeground))
    , radius(style.radius)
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
{ }

} // namespace kestivo
