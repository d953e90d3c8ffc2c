/*
 * Picks the colours, radius and gradients of the home cards from the theme's dark and flat
 * settings and the accent. The free functions take these as plain arguments and do the choosing;
 * the HomeStyle methods read the current theme, call them and turn the stops into lists for QML. A
 * flat skin takes precedence over dark or light wherever both are asked.
 */
#include "views/home/home_style.h"

#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"

#include <QQmlEngine>

#include <cmath>

namespace kestivo {

namespace {

// Moves each channel from 255 towards the colour by the share t: at 0.10 a channel of 55 becomes
// 255 - 20 = 235. Alpha is not carried over, so the result is opaque.
QColor mixFromWhite(const QColor& color, qreal t)
{
    const auto mix = [t](int c) { return static_cast<int>(std::lround(255 + (c - 255) * t)); };
    return QColor(mix(color.red()), mix(color.green()), mix(color.blue()));
}

QVariantList toList(const auto& stops)
{
    QVariantList list;
    for (const auto& c : stops)
        list.append(c);
    return list;
}

} // namespace

QColor homeGlass(const QColor& color, QRgb ready, int alpha)
{
    // The comparison includes alpha, so the default accent's RGB with another alpha takes the
    // computed path below.
    if (color.rgba() == kDefaultHomeAccent)
        return QColor::fromRgba(ready);
    QColor glass = color;
    glass.setAlpha(alpha);
    return glass;
}

QColor homeTint(const QColor& color)
{
    if (color.rgba() == kDefaultHomeAccent)
        return QColor::fromRgba(0xFFEAF6FD);
    return mixFromWhite(color, 0.10);
}

QColor homeOnCard(bool dark, bool flat, const QColor& flatTextPrimary)
{
    if (flat)
        return flatTextPrimary;
    return dark ? QColor(Qt::white) : QColor::fromRgba(0xFF2A2550);
}

std::array<QColor, 3> homeBgGradient(bool dark)
{
    if (dark)
        return { QColor::fromRgba(0xFF0B1120), QColor::fromRgba(0xFF080C17), QColor::fromRgba(0xFF060910) };
    return { QColor::fromRgba(0xFFF4F7FE), QColor::fromRgba(0xFFEEF2F9), QColor::fromRgba(0xFFE7EDF9) };
}

std::array<QColor, 2> homeModuleGradient(bool dark, bool flat, const QColor& accent, const QColor& flatSurface)
{
    if (flat)
        return { flatSurface, flatSurface };
    // The ready colour's alpha byte 0x26 is 38, the same as the alpha given to other accents, so
    // both cases are equally translucent.
    if (dark)
        return { homeGlass(accent, 0x2629C9F2, 38), QColor::fromRgba(0x14FFFFFF) };
    return { QColor(Qt::white), homeTint(accent) };
}

std::array<QColor, 2> homeSpeedGradient(bool dark, bool flat, const QColor& flatSurface)
{
    if (flat)
        return { flatSurface, flatSurface };
    if (dark)
        return { QColor::fromRgba(0x3329C9F2), QColor::fromRgba(0x337C5CFF) };
    return { QColor::fromRgba(0xFFF1F4FA), QColor(Qt::white) };
}

bool homeOpensPicker(const QString& icon)
{
    const QString mapped = zuviIcon(icon);
    for (const auto* picker : { "arrow_upward", "arrow_downward", "chevron_right" }) {
        // Both names go through the same mapping, so the match still holds when the skin replaces
        // these arrows with its own icons.
        if (mapped == zuviIcon(QString::fromLatin1(picker)))
            return true;
    }
    return false;
}

HomeStyle* HomeStyle::create(QQmlEngine*, QJSEngine*)
{
    static HomeStyle* instance = new HomeStyle();
    // The instance is a function static shared by every call, so the QML engine must not take
    // ownership and delete it.
    QQmlEngine::setObjectOwnership(instance, QQmlEngine::CppOwnership);
    return instance;
}

QColor HomeStyle::onCard(int) const
{
    const auto* theme = Theme::instance();
    return homeOnCard(theme->dark(), theme->flat(), theme->textPrimary());
}

qreal HomeStyle::cardRadius(int) const
{
    const auto* theme = Theme::instance();
    // A flat skin brings its own card radius; the others use a fixed 18.
    return theme->flat() ? theme->radiusCard() : 18;
}

QVariantList HomeStyle::bgGradient(int) const
{
    return toList(homeBgGradient(Theme::instance()->dark()));
}

QVariantList HomeStyle::moduleGradient(const QColor& accent, int) const
{
    const auto* theme = Theme::instance();
    return toList(homeModuleGradient(theme->dark(), theme->flat(), accent, theme->surface()));
}

QVariantList HomeStyle::speedGradient(int) const
{
    const auto* theme = Theme::instance();
    return toList(homeSpeedGradient(theme->dark(), theme->flat(), theme->surface()));
}

} // namespace kestivo
