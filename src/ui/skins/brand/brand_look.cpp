/*
 * Derives the brand skin's colours from the current brand on every call, so nothing here needs
 * resetting when the brand changes. The free functions return Argb values, which BrandLook hands
 * to QML as QColor. The ink on the field depends on the field's first stop, so changing how the
 * field is darkened can change the ink too.
 */
#include "ui/skins/brand/brand_look.h"

#include "ui/zuvi_brand.h"

#include <QQmlEngine>

namespace kestivo {

namespace {

Argb towardsBlack(Argb c, double amount)
{
    // Adding 0.5 rounds to nearest, as the cast cuts off the fraction: 255 at 0.35 gives 165.75 +
    // 0.5 = 166.25, so 166. The amount must stay within 0 to 1, or a channel could spill into its
    // neighbour.
    const auto scale = [amount](Argb channel) { return static_cast<Argb>(channel * (1 - amount) + 0.5); };
    return (c & 0xFF000000u) | (scale((c >> 16) & 0xFF) << 16) | (scale((c >> 8) & 0xFF) << 8) | scale(c & 0xFF);
}

} // namespace

std::array<Argb, 2> brandField(bool dark)
{
    const Argb first = ZuviBrand::primary();
    const Argb second = ZuviBrand::secondary();
    if (!dark)
        return { first, second };
    return { towardsBlack(first, 0.35), towardsBlack(second, 0.35) };
}

Argb brandOnField(bool dark)
{
    // The ink is chosen for the stop after darkening, not for the raw primary, so light and dark
    // themes may get different inks.
    return ZuviBrand::onColor(brandField(dark)[0]);
}

Argb brandSheet(bool dark)
{
    return dark ? 0xFF141A2E : 0xFFFFFFFF;
}

Argb brandInk(bool dark)
{
    return dark ? 0xFFFFFFFF : 0xFF1B2140;
}

Argb brandDownloadColor(bool dark)
{
    return ZuviBrand::isCustom() ? ZuviBrand::accentFor(dark) : 0xFF2EC4F1;
}

Argb brandUploadColor()
{
    return ZuviBrand::isCustom() ? ZuviBrand::secondary() : 0xFF8B5CF6;
}

BrandLook* BrandLook::create(QQmlEngine*, QJSEngine*)
{
    static BrandLook look;
    QQmlEngine::setObjectOwnership(&look, QQmlEngine::CppOwnership);
    return &look;
}

QColor BrandLook::fieldStart(bool dark, int)
{
    return QColor::fromRgba(brandField(dark)[0]);
}

QColor BrandLook::fieldEnd(bool dark, int)
{
    return QColor::fromRgba(brandField(dark)[1]);
}

QColor BrandLook::onField(bool dark, int)
{
    return QColor::fromRgba(brandOnField(dark));
}

QColor BrandLook::downloadColor(bool dark, int)
{
    return QColor::fromRgba(brandDownloadColor(dark));
}

QColor BrandLook::uploadColor(int)
{
    return QColor::fromRgba(brandUploadColor());
}

QColor BrandLook::onWhite(int)
{
    return QColor::fromRgba(ZuviBrand::readableOnWhite(ZuviBrand::primary()));
}

// Takes no revision, because the colour passed in already makes the binding run again when it
// changes.
QColor BrandLook::onColor(const QColor& color)
{
    return QColor::fromRgba(ZuviBrand::onColor(color.rgba()));
}

QColor BrandLook::navActive(bool dark, int)
{
    return QColor::fromRgba(dark ? ZuviBrand::readableOnDark(ZuviBrand::primary())
                                 : ZuviBrand::readableOnWhite(ZuviBrand::primary()));
}

QColor BrandLook::brandPrimary(int)
{
    return QColor::fromRgba(ZuviBrand::primary());
}

QColor BrandLook::brandSecondary(int)
{
    return QColor::fromRgba(ZuviBrand::secondary());
}

QColor BrandLook::discShadow(int)
{
    // The alpha goes on last; towardsBlack leaves alpha as it finds it and darkens only the colour
    // channels.
    return QColor::fromRgba(withAlpha(towardsBlack(ZuviBrand::secondary(), 0.4), 0.3));
}

} // namespace kestivo
