#include "ui/skin_geometry.h"

#include <QQmlEngine>

#include <algorithm>

namespace kestivo {

SkinGeometry* SkinGeometry::create(QQmlEngine*, QJSEngine*)
{
    static SkinGeometry geometry;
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

} // namespace kestivo
