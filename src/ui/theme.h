#pragma once

// QML's view of the tokens. Every property answers from the active skin's
// palette (or the classic fallbacks) for the application dark flag and brand
// colour; one signal tells all bindings to read again when either changes,
// so pages keep their state.

#include "models/app_state.h"
#include "ui/color_scheme.h"
#include "ui/flat_theme.h"
#include "ui/theme_styles.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace kestivo {

class ZuviUiSkin;

#define KESTIVO_THEME_COLORS(X)                                                                                        \
    X(bgTop)                                                                                                           \
    X(bgBottom)                                                                                                        \
    X(surface)                                                                                                         \
    X(surfaceAlt)                                                                                                      \
    X(border)                                                                                                          \
    X(borderStrong)                                                                                                    \
    X(primary)                                                                                                         \
    X(primary2)                                                                                                        \
    X(onPrimary)                                                                                                       \
    X(primaryDark)                                                                                                     \
    X(success)                                                                                                         \
    X(warning)                                                                                                         \
    X(danger)                                                                                                          \
    X(textPrimary)                                                                                                     \
    X(textSecondary)                                                                                                   \
    X(textDim)                                                                                                         \
    X(cardOutline)

class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
#define KESTIVO_THEME_PROPERTY(name) Q_PROPERTY(QColor name READ name NOTIFY changed FINAL)
    KESTIVO_THEME_COLORS(KESTIVO_THEME_PROPERTY)
#undef KESTIVO_THEME_PROPERTY
    Q_PROPERTY(bool dark READ dark NOTIFY changed FINAL)
    Q_PROPERTY(bool flat READ flat NOTIFY changed FINAL)
    Q_PROPERTY(int revision READ revision NOTIFY changed FINAL)
    Q_PROPERTY(qreal radiusCard READ radiusCard NOTIFY changed FINAL)
    Q_PROPERTY(qreal radiusField READ radiusField NOTIFY changed FINAL)
    Q_PROPERTY(qreal radiusChip READ radiusChip NOTIFY changed FINAL)
    Q_PROPERTY(qreal radiusButton READ radiusButton NOTIFY changed FINAL)
    /// The skin's colour behind the tab shell.
    Q_PROPERTY(QColor shellBackground READ shellBackground NOTIFY changed FINAL)
    /// The skin's colour behind its account home body.
    Q_PROPERTY(QColor homeBackground READ homeBackground NOTIFY changed FINAL)
    /// The skin's bottom bar, the classic bar when the skin has none.
    Q_PROPERTY(QUrl mobileNavComponent READ mobileNavComponent CONSTANT FINAL)
    /// The skin's own proxy-mode control on the home, empty for the home's
    /// mode card.
    Q_PROPERTY(QUrl modeControlComponent READ modeControlComponent NOTIFY changed FINAL)
    /// The toast card's colours (the theme's inverse surface and its ink).
    Q_PROPERTY(QColor inverseSurface READ inverseSurface NOTIFY changed FINAL)
    Q_PROPERTY(QColor onInverseSurface READ onInverseSurface NOTIFY changed FINAL)
    /// The colour scheme's quieter ink (icons and hints on surfaces).
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY changed FINAL)
    /// The skin's theme styles the Controls below; false: they keep their
    /// own look and the styles hold nothing.
    Q_PROPERTY(bool themed READ themed NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::ThemeAppBarStyle appBar READ appBar NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::ThemeSwitchStyle switchStyle READ switchStyle NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::ThemeButtonStyle filledButton READ filledButton NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::ThemeButtonStyle textButton READ textButton NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::ThemeDialogStyle dialog READ dialog NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::ThemeProgressStyle progress READ progress NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::ThemeButtonStyle outlinedButton READ outlinedButton NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::ThemeInputStyle input READ input NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::ThemeCheckboxStyle checkbox READ checkbox NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::ThemeChipStyle chip READ chip NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::ThemeSheetStyle bottomSheet READ bottomSheet NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::ThemeMenuStyle popupMenu READ popupMenu NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::ThemeSnackStyle snackBar READ snackBar NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::ThemeTabBarStyle tabBar READ tabBar NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::ThemeNavBarStyle navigationBar READ navigationBar NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::ThemeSliderStyle slider READ slider NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::ThemeTooltipStyle tooltip READ tooltip NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::ThemeSelectionStyle textSelection READ textSelection NOTIFY changed FINAL)

public:
    /// The process-wide instance; C++ keeps ownership.
    static Theme* instance();
    static Theme* create(QQmlEngine*, QJSEngine*);

#define KESTIVO_THEME_GETTER(name) QColor name() const;
    KESTIVO_THEME_COLORS(KESTIVO_THEME_GETTER)
#undef KESTIVO_THEME_GETTER
    bool dark() const;
    bool flat() const;
    int revision() const
    {
        return m_revision;
    }
    qreal radiusCard() const;
    qreal radiusField() const;
    qreal radiusChip() const;
    qreal radiusButton() const;
    QColor shellBackground() const;
    QColor homeBackground() const;
    QUrl mobileNavComponent() const;
    QUrl modeControlComponent() const;
    QColor inverseSurface() const;
    QColor onSurfaceVariant() const;
    QColor onInverseSurface() const;
    bool themed() const
    {
        return controlTheme().has_value();
    }
    ThemeAppBarStyle appBar() const;
    ThemeSwitchStyle switchStyle() const;
    ThemeButtonStyle filledButton() const;
    ThemeButtonStyle textButton() const;
    ThemeDialogStyle dialog() const;
    ThemeProgressStyle progress() const;
    ThemeButtonStyle outlinedButton() const;
    ThemeInputStyle input() const;
    ThemeCheckboxStyle checkbox() const;
    ThemeChipStyle chip() const;
    ThemeSheetStyle bottomSheet() const;
    ThemeMenuStyle popupMenu() const;
    ThemeSnackStyle snackBar() const;
    ThemeTabBarStyle tabBar() const;
    ThemeNavBarStyle navigationBar() const;
    ThemeSliderStyle slider() const;
    ThemeTooltipStyle tooltip() const;
    ThemeSelectionStyle textSelection() const;

    /// The active skin's theme over the application scheme of the dark flag
    /// and the default type scale; none when the skin keeps the base theme.
    /// Built again when the skin is not the one it was built for.
    const std::optional<FlatTheme>& controlTheme() const;

    /// The application colour scheme for the dark flag.
    const ColorScheme& scheme() const;
    /// Replaces the scheme of one brightness; bindings read again when it is
    /// the one in use.
    void setScheme(Brightness brightness, const ColorScheme& scheme);

    /// Sets the application dark flag (always set under a dark-only skin).
    void setDark(bool dark);
    /// Bindings read every token again (brand colour changed), the skin's
    /// theme built anew.
    void refresh();

    /// A classic colour in the flat look. Bindings pass `Theme.revision` so
    /// that they read again after a dark or brand change.
    Q_INVOKABLE QColor zuviTone(const QColor& classic, int revision = 0) const;
    Q_INVOKABLE qreal zuviR(qreal radius, int revision = 0) const;
    Q_INVOKABLE QString zuviIcon(const QString& icon) const;
    /// What draws an icon named as in icon_data.h: the character and its
    /// font family. An unknown name draws as a Material ligature.
    Q_INVOKABLE QString iconText(const QString& icon) const;
    Q_INVOKABLE QString iconFamily(const QString& icon) const;
    /// The shadows a view declares (a list of shadow descriptions), or none
    /// on a flat skin.
    Q_INVOKABLE QVariantList zuviShadow(const QVariantList& shadows, int revision = 0) const;
    Q_INVOKABLE QColor withAlpha(const QColor& color, qreal alpha) const;
    // The shared colour and text-style steps (style_extensions.h).
    Q_INVOKABLE QColor opacity0(const QColor& color) const;
    Q_INVOKABLE QColor opacity10(const QColor& color) const;
    Q_INVOKABLE QColor opacity15(const QColor& color) const;
    Q_INVOKABLE QColor opacity60(const QColor& color) const;
    Q_INVOKABLE QColor opacity80(const QColor& color) const;
    Q_INVOKABLE QColor toLight(const QColor& color) const;
    Q_INVOKABLE QFont toBold(const QFont& font) const;
    Q_INVOKABLE QFont toJetBrainsMono(const QFont& font) const;

Q_SIGNALS:
    void changed();

private:
    Theme();
    void buildControlTheme() const;
    int m_revision = 0;
    ColorScheme m_light, m_dark;
    mutable const ZuviUiSkin* m_themeSkin = nullptr;
    mutable bool m_themeDark = false;
    mutable std::optional<FlatTheme> m_controlTheme;
};

} // namespace kestivo
