/*
 * Decides how the orb and its surroundings look from the connection state, the brightness and the
 * brand. orbLook is the centre: it settles the two fill colours first and derives the ink from
 * them, and the OrbSkin getters each call it afresh and return one field. The brand is read on
 * each call, so bindings pass a revision to be run again.
 */
#include "ui/skins/orb/orb_look.h"

#include "ui/zuvi_brand.h"

#include <QQmlEngine>

#include <algorithm>

namespace kestivo {

namespace {

constexpr Argb kSettledFirst = 0xFF22D3A6;
constexpr Argb kSettledSecond = 0xFF12A8C9;

} // namespace

Argb orbInk(bool dark)
{
    return dark ? 0xFFFFFFFF : 0xFF1B2140;
}

Argb orbBackdrop(bool dark)
{
    return dark ? 0xFF1C2347 : 0xFFEAF1FF;
}

Argb orbBackdropEnd(bool dark)
{
    return dark ? 0xFF0B1024 : 0xFFFFFFFF;
}

OrbLook orbLook(bool on, bool pending)
{
    OrbLook look;
    // Only a finished connection counts as settled. While connecting, disconnecting or off, the
    // orb wears the brand colours and does not pulse.
    const bool settled = on && !pending;
    look.first = settled ? kSettledFirst : ZuviBrand::primary();
    look.second = settled ? kSettledSecond : ZuviBrand::secondary();
    // Must follow the choice of first, since the ink is picked to suit that colour.
    look.content = ZuviBrand::onColor(look.first);
    if (pending)
        look.labelKey = on ? QStringLiteral("connectingState") : QStringLiteral("disconnectingState");
    else
        look.labelKey = on ? QStringLiteral("uiDisconnect") : QStringLiteral("uiConnect");
    look.pulse = settled;
    return look;
}

bool orbCoreHasBorder(Argb first, bool dark)
{
    // The border appears when the core's first colour would hardly stand out from the backdrop's
    // start colour; the backdrop's end is not considered.
    return ZuviBrand::contrast(first, orbBackdrop(dark)) < 1.5;
}

double orbLabelSize(double coreDiameter)
{
    // A core of 130 gives 16.9; below about 92 the label stays at 12, and above about 169 at 22.
    return std::clamp(0.13 * coreDiameter, 12.0, 22.0);
}

Argb orbStateColor(bool direct, bool connected, bool dark)
{
    // Direct is tested first, so it keeps its own colour whether or not the connection is up.
    if (direct)
        return dark ? 0xFFF0A63A : 0xFF9A5B00;
    if (connected)
        return dark ? 0xFF22D3A6 : 0xFF0A7D62;
    return withAlpha(orbInk(dark), 0.55);
}

OrbSkin* OrbSkin::create(QQmlEngine*, QJSEngine*)
{
    static OrbSkin skin;
    QQmlEngine::setObjectOwnership(&skin, QQmlEngine::CppOwnership);
    return &skin;
}

QColor OrbSkin::first(bool on, bool pending, int)
{
    return QColor::fromRgba(orbLook(on, pending).first);
}

QColor OrbSkin::second(bool on, bool pending, int)
{
    return QColor::fromRgba(orbLook(on, pending).second);
}

QColor OrbSkin::content(bool on, bool pending, int)
{
    return QColor::fromRgba(orbLook(on, pending).content);
}

bool OrbSkin::coreBorder(bool on, bool pending, bool dark, int)
{
    return orbCoreHasBorder(orbLook(on, pending).first, dark);
}

QColor OrbSkin::brandPrimary(int)
{
    return QColor::fromRgba(ZuviBrand::primary());
}

QColor OrbSkin::brandSecondary(int)
{
    return QColor::fromRgba(ZuviBrand::secondary());
}

QColor OrbSkin::onBrand(int)
{
    return QColor::fromRgba(ZuviBrand::onColor(ZuviBrand::primary()));
}

QColor OrbSkin::navActive(bool dark, int)
{
    return QColor::fromRgba(dark ? ZuviBrand::readableOnDark(ZuviBrand::primary())
                                 : ZuviBrand::readableOnWhite(ZuviBrand::primary()));
}

} // namespace kestivo
