/*
 * Supplies fixed gradient stops and glow strengths for the classic home, chosen by brightness
 * alone.
 */
#include "ui/skins/classic/classic_look.h"

#include <QQmlEngine>

namespace kestivo {

std::array<double, 3> classicHomeGlowOpacities(bool dark)
{
    // One factor dims all three glows, keeping their ratio: in light, 0.42 becomes 0.1344 and 0.26
    // becomes 0.0832.
    const double k = dark ? 1.0 : 0.32;
    return { 0.42 * k, 0.26 * k, 0.42 * k };
}

ClassicLook* ClassicLook::create(QQmlEngine*, QJSEngine*)
{
    static ClassicLook look;
    QQmlEngine::setObjectOwnership(&look, QQmlEngine::CppOwnership);
    return &look;
}

double ClassicLook::homeGlow(int which, bool dark)
{
    const auto all = classicHomeGlowOpacities(dark);
    // An index outside 0 to 2 yields no glow instead of reading past the array.
    return which >= 0 && which < 3 ? all[static_cast<size_t>(which)] : 0.0;
}

QList<QColor> ClassicLook::homeGradient(bool dark)
{
    if (dark)
        return { QColor::fromRgba(0xFF0B1120), QColor::fromRgba(0xFF080C17), QColor::fromRgba(0xFF060910) };
    return { QColor::fromRgba(0xFFF4F7FE), QColor::fromRgba(0xFFEEF2F9), QColor::fromRgba(0xFFE7EDF9) };
}

} // namespace kestivo
