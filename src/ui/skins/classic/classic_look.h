#pragma once

// The classic skin's home backdrop: the home gradient and the strengths of
// its three glows, which a light page shows at 0.32 of their dark strength.

#include <QColor>
#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <array>

class QQmlEngine;
class QJSEngine;

namespace kestivo {

/// Opacities of the classic home's glows: top-left primary, centre primary,
/// bottom-right second primary.
std::array<double, 3> classicHomeGlowOpacities(bool dark);

class ClassicLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static ClassicLook* create(QQmlEngine*, QJSEngine*);

    Q_INVOKABLE static double homeGlow(int which, bool dark);
    /// The home's vertical gradient, top to bottom.
    Q_INVOKABLE static QList<QColor> homeGradient(bool dark);

private:
    ClassicLook() = default;
};

} // namespace kestivo
