/*
 * Works out sizes for the home layouts from the arguments alone and holds no state.
 */
#include "ui/skin_geometry.h"

#include <QQmlEngine>

#include <algorithm>

namespace kestivo {

SkinGeometry* SkinGeometry::create(QQmlEngine*, QJSEngine*)
{
    static SkinGeometry geometry;
    // QML must not delete the object: it has static storage.
    QQmlEngine::setObjectOwnership(&geometry, QQmlEngine::CppOwnership);
    return &geometry;
}

double SkinGeometry::sidePanelWidth(double width)
{
    return std::clamp(0.45 * width, 340.0, 440.0);
}

double SkinGeometry::centerDiameter(double width, double height)
{
    return std::clamp(std::min(height - 130, 0.7 * width), 100.0, 280.0);
}

double SkinGeometry::connectButtonSize(bool compact, double maxHeight, double maxWidth, double textBlock)
{
    // A call fitDiameter(400, 360, false) leaves 400 − 129.8 = 270.2 of height, but the cap is
    // 0.56 × 360 = 201.6, so the result is 201.6.
    const double cap = maxWidth * (compact ? 0.42 : 0.56);
    return std::clamp(std::min(maxHeight - textBlock, cap), 100.0, compact ? 260.0 : 220.0);
}

double SkinGeometry::homeTextBlock(double textScale)
{
    return textScale * 73.8 + 56;
}

double SkinGeometry::fitDiameter(double blockHeight, double width, bool desktop, double textScale)
{
    return connectButtonSize(desktop, blockHeight, width, homeTextBlock(textScale));
}

} // namespace kestivo
