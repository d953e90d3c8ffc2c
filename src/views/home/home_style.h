#pragma once

// The style the home cards share with whatever skin draws the page around
// them: the card colours, radius and gradients. Pure functions of the theme,
// the skin and the accent, which the cards read from the scope the skin puts
// around its home body (`HomeAccentScope`).

#include "ui/home_scopes.h"

#include <QColor>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <array>

class QQmlEngine;
class QJSEngine;

namespace kestivo {

/// `ready` when `color` is the default accent, else `color` with alpha `alpha`.
QColor homeGlass(const QColor& color, QRgb ready, int alpha);
/// A near-white 10 % of the way towards `color`; a fixed one for the default accent.
QColor homeTint(const QColor& color);
QColor homeOnCard(bool dark, bool flat, const QColor& flatTextPrimary);
std::array<QColor, 3> homeBgGradient(bool dark);
/// Two stops; a plain surface fill on a flat skin.
std::array<QColor, 2> homeModuleGradient(bool dark, bool flat, const QColor& accent, const QColor& flatSurface);
std::array<QColor, 2> homeSpeedGradient(bool dark, bool flat, const QColor& flatSurface);
/// Whether a trailing icon means "opens a picker" (up or down arrow, right
/// chevron), compared after the skin's icon mapping.
bool homeOpensPicker(const QString& icon);

class HomeStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool cardsCompact READ cardsCompact CONSTANT FINAL)

public:
    static HomeStyle* create(QQmlEngine*, QJSEngine*);

    /// Home cards use their compact sizes on the desktop build.
    bool cardsCompact() const { return true; }

    /// Pass Theme.revision so bindings read again after a theme change.
    Q_INVOKABLE QColor onCard(int revision = 0) const;
    Q_INVOKABLE qreal cardRadius(int revision = 0) const;
    Q_INVOKABLE QVariantList bgGradient(int revision = 0) const;
    Q_INVOKABLE QVariantList moduleGradient(const QColor& accent, int revision = 0) const;
    Q_INVOKABLE QVariantList speedGradient(int revision = 0) const;
    Q_INVOKABLE bool opensPicker(const QString& icon) const { return homeOpensPicker(icon); }

private:
    HomeStyle() = default;
};

} // namespace kestivo
