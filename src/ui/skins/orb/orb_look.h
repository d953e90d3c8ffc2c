#pragma once

// The orb skin's colours and the rules of its connect orb: the colours of
// the orb in each state, whether the pale core gets a ring, the label's
// size, and when the halo breathes.

#include "ui/zuvi_palette.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kestivo {

/// The orb's inks and backdrop.
Argb orbInk(bool dark);
Argb orbBackdrop(bool dark);
/// The backdrop gradient's last colour.
Argb orbBackdropEnd(bool dark);

/// The orb in one state.
struct OrbLook {
    Argb first = 0;
    Argb second = 0;
    Argb content = 0;
    QString labelKey;
    /// The halo breathes only on a settled connection.
    bool pulse = false;
    bool operator==(const OrbLook&) const = default;
};
OrbLook orbLook(bool on, bool pending);
/// A core whose colour barely stands out from the backdrop (contrast below
/// 1.5) gets a thin ring.
bool orbCoreHasBorder(Argb first, bool dark);
/// 0.13 of the core diameter, kept within 12 to 22 px.
double orbLabelSize(double coreDiameter);
/// The state word's colour under the orb: warning for direct, green for
/// connected, dim ink otherwise.
Argb orbStateColor(bool direct, bool connected, bool dark);

class OrbSkin : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static OrbSkin* create(QQmlEngine*, QJSEngine*);

    Q_INVOKABLE static QColor ink(bool dark) { return QColor::fromRgba(orbInk(dark)); }
    Q_INVOKABLE static QColor backdrop(bool dark) { return QColor::fromRgba(orbBackdrop(dark)); }
    Q_INVOKABLE static QColor backdropEnd(bool dark) { return QColor::fromRgba(orbBackdropEnd(dark)); }
    Q_INVOKABLE static QColor first(bool on, bool pending, int revision = 0);
    Q_INVOKABLE static QColor second(bool on, bool pending, int revision = 0);
    Q_INVOKABLE static QColor content(bool on, bool pending, int revision = 0);
    Q_INVOKABLE static QString labelKey(bool on, bool pending) { return orbLook(on, pending).labelKey; }
    Q_INVOKABLE static bool pulse(bool on, bool pending) { return orbLook(on, pending).pulse; }
    Q_INVOKABLE static bool coreBorder(bool on, bool pending, bool dark, int revision = 0);
    Q_INVOKABLE static double labelSize(double coreDiameter) { return orbLabelSize(coreDiameter); }
    Q_INVOKABLE static QColor stateColor(bool direct, bool connected, bool dark)
    {
        return QColor::fromRgba(orbStateColor(direct, connected, dark));
    }
    /// The brand colours; bindings pass `Theme.revision` to follow a change.
    Q_INVOKABLE static QColor brandPrimary(int revision = 0);
    Q_INVOKABLE static QColor brandSecondary(int revision = 0);
    Q_INVOKABLE static QColor onBrand(int revision = 0);
    /// The bar's selected colour: the brand made readable on the bar.
    Q_INVOKABLE static QColor navActive(bool dark, int revision = 0);

private:
    OrbSkin() = default;
};

} // namespace kestivo
