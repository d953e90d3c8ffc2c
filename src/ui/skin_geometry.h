#pragma once

// The measures the skins' shared home layouts agree on: when a home takes
// the two-column wide layout, how wide its side panel is and how large the
// centre control of its left column.

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kestivo {

class SkinGeometry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static SkinGeometry* create(QQmlEngine*, QJSEngine*);

    /// The wide layout: not the desktop variant, and at least 640 × 420.
    Q_INVOKABLE static bool useWideLayout(bool desktop, double width, double height)
    {
        return !desktop && width >= 640 && height >= 420;
    }
    /// clamp(0.45 W, 340, 440).
    Q_INVOKABLE static double sidePanelWidth(double width);
    /// For the centre area left under the left views: clamp(min(h − 130,
    /// 0.7 w), 100, 280); the control is then scaled down to fit.
    Q_INVOKABLE static double centerDiameter(double width, double height);
    /// The connect button's size in a block of maxHeight × maxWidth that
    /// keeps textBlock of its height for the status lines: min(maxHeight −
    /// textBlock, 0.56 maxWidth), clamped to 100 – 220; compact takes 0.42
    /// of the width and up to 260.
    Q_INVOKABLE static double connectButtonSize(bool compact, double maxHeight, double maxWidth, double textBlock);
    /// The height the status lines under the connect button take at a text
    /// scale: 73.8 × textScale + 56.
    Q_INVOKABLE static double homeTextBlock(double textScale);
    /// The narrow home's centre control for the height of its block and the
    /// page width: `connectButtonSize` with the status lines at textScale.
    Q_INVOKABLE static double fitDiameter(double blockHeight, double width, bool desktop, double textScale = 1.0);

private:
    SkinGeometry() = default;
};

} // namespace kestivo
