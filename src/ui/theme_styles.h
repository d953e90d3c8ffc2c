#pragma once

// What the project's Controls read of the skin's theme (flat_theme.h): the
// top bar, switches, buttons, dialogs and progress lines, as QML value
// types. Under a skin without a theme of its own they hold nothing and
// `Theme.themed` is false: the Controls keep their own look.

#include "ui/flat_theme.h"

#include <QColor>
#include <QMetaType>
#include <QtQml/qqmlregistration.h>

namespace kestivo {

class ThemeTextStyle {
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
    ThemeTextStyle() = default;
    explicit ThemeTextStyle(const TextStyle& style);

    qreal size = 14;
    int weight = 400;
    QColor color = Qt::transparent;
    qreal lineHeight = 0;
    qreal letterSpacing = 0;
    bool operator==(const ThemeTextStyle&) const = default;
};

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
    explicit ThemeAppBarStyle(const FlatTheme& theme);

    QColor background = Qt::transparent;
    QColor foreground = Qt::transparent;
    bool centerTitle = false;
    ThemeTextStyle title;
    bool operator==(const ThemeAppBarStyle&) const = default;
};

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
    bool fullSizeThumb = false;
    bool operator==(const ThemeSwitchStyle&) const = default;
};

class ThemeButtonStyle {
    Q_GADGET
    QML_VALUE_TYPE(themeButtonStyle)
    Q_PROPERTY(QColor background MEMBER background FINAL)
    Q_PROPERTY(QColor foreground MEMBER foreground FINAL)
    Q_PROPERTY(QColor disabledBackground MEMBER disabledBackground FINAL)
    Q_PROPERTY(QColor disabledForeground MEMBER disabledForeground FINAL)
    Q_PROPERTY(qreal radius MEMBER radius FINAL)
    Q_PROPERTY(kestivo::ThemeTextStyle text MEMBER text FINAL)

public:
    ThemeButtonStyle() = default;
    explicit ThemeButtonStyle(const ButtonStyle& style);

    QColor background = Qt::transparent;
    QColor foreground = Qt::transparent;
    QColor disabledBackground = Qt::transparent;
    QColor disabledForeground = Qt::transparent;
    qreal radius = 0;
    ThemeTextStyle text;
    bool operator==(const ThemeButtonStyle&) const = default;
};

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

class ThemeProgressStyle {
    Q_GADGET
    QML_VALUE_TYPE(themeProgressStyle)
    Q_PROPERTY(QColor color MEMBER color FINAL)
    Q_PROPERTY(QColor linearTrack MEMBER linearTrack FINAL)

public:
    ThemeProgressStyle() = default;
    explicit ThemeProgressStyle(const FlatTheme& theme);

    QColor color = Qt::transparent;
    QColor linearTrack = Qt::transparent;
    bool operator==(const ThemeProgressStyle&) const = default;
};

} // namespace kestivo
