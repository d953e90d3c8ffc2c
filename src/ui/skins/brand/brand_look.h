#pragma once

// The brand skin's colours: the brand field (two stops, darkened in a dark
// theme), what is drawn on it, the sheet rising from below and its ink, and
// the colours of the home's speed figures.

#include "ui/zuvi_palette.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <array>

class QQmlEngine;
class QJSEngine;

namespace kestivo {

/// The brand field's two stops: the brand's primary and secondary, each
/// 35 % towards black in a dark theme.
std::array<Argb, 2> brandField(bool dark);
/// Text and glyphs on the brand field: readable on its first stop.
Argb brandOnField(bool dark);
Argb brandSheet(bool dark);
Argb brandInk(bool dark);
/// The speed figures' discs: fixed colours without a custom brand colour,
/// else the brand's accent and second colour.
Argb brandDownloadColor(bool dark);
Argb brandUploadColor();

class BrandLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static BrandLook* create(QQmlEngine*, QJSEngine*);

    /// Bindings pass `Theme.revision` to follow a brand or brightness change.
    Q_INVOKABLE static QColor fieldStart(bool dark, int revision = 0);
    Q_INVOKABLE static QColor fieldEnd(bool dark, int revision = 0);
    Q_INVOKABLE static QColor onField(bool dark, int revision = 0);
    Q_INVOKABLE static QColor sheet(bool dark) { return QColor::fromRgba(brandSheet(dark)); }
    Q_INVOKABLE static QColor ink(bool dark) { return QColor::fromRgba(brandInk(dark)); }
    Q_INVOKABLE static QColor downloadColor(bool dark, int revision = 0);
    Q_INVOKABLE static QColor uploadColor(int revision = 0);
    /// The brand made readable on white (the connect disc, the pill's text).
    Q_INVOKABLE static QColor onWhite(int revision = 0);
    Q_INVOKABLE static QColor onColor(const QColor& color);
    Q_INVOKABLE static QColor navActive(bool dark, int revision = 0);
    Q_INVOKABLE static QColor brandPrimary(int revision = 0);
    Q_INVOKABLE static QColor brandSecondary(int revision = 0);
    /// The disc's shadow: the second colour 40 % towards black.
    Q_INVOKABLE static QColor discShadow(int revision = 0);

private:
    BrandLook() = default;
};

} // namespace kestivo
