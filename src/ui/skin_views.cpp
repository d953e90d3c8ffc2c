/*
 * Turns connection state, selection and brand colour into the labels, colours and opacities of the
 * shared views. The free functions hold the rules; SkinViews wraps some of them for QML,
 * converting Argb to QColor and structs to maps. Nothing is cached from the brand, so a binding
 * sees a new brand colour only when it is evaluated again.
 */
#include "ui/skin_views.h"

#include "ui/flat_theme.h"
#include "ui/zuvi_brand.h"
#include "ui/zuvi_colors.h"
#include "ui/zuvi_ui_skin.h"

#include <QQmlEngine>

#include <algorithm>
#include <cmath>

namespace kestivo {

namespace {

constexpr Argb kIdleGlyph = 0xFF9AA3B8;
constexpr Argb kIdleLabel = 0xFF6B7489;
constexpr Argb kWhite = 0xFFFFFFFF;

} // namespace

BrandButtonLook brandButtonLook(bool on, bool pending)
{
    // Pending is tested first because on then tells the direction: on and pending is connecting,
    // off and pending is disconnecting.
    if (pending)
        return { on ? QStringLiteral("connectingState") : QStringLiteral("disconnectingState"), kIdleGlyph, kIdleLabel,
                 0.14 };
    if (on) {
        const Argb readable = ZuviBrand::readableOnWhite(ZuviBrand::primary());
        return { QStringLiteral("uiDisconnect"), readable, readable, 0.22 };
    }
    return { QStringLiteral("uiConnect"), kIdleGlyph, kIdleLabel, 0.14 };
}

bool brandColourIsPale()
{
    return ZuviBrand::contrast(ZuviBrand::primary(), kWhite) < 1.3;
}

BrandTint brandHomeTint(bool dark, Argb themeSurface)
{
    BrandTint t;
    // Without a custom brand the container fields stay 0 and themed stays false, so a caller must
    // check themed before using them.
    if (!ZuviBrand::isCustom()) {
        t.accent = ZuviBrand::primary();
        t.secondAccent = ZuviColors::primary2();
        t.onAccent = kWhite;
        return t;
    }
    t.themed = true;
    t.accent = ZuviBrand::accentFor(dark);
    t.secondAccent = ZuviBrand::secondary();
    t.onAccent = ZuviBrand::onColor(t.accent);
    // The accent at 0.28 alpha is laid over the theme's surface, so the container shifts with that
    // surface.
    t.primaryContainer = composite(withAlpha(t.accent, 0.28), themeSurface);
    t.onPrimaryContainer = dark ? kWhite : t.accent;
    return t;
}

bool skinPopupScopeWraps()
{
    return ZuviUi::byId().id() != QStringLiteral("classic") && ZuviBrand::isCustom();
}

Argb skinNavItemGlyphColor(bool selected, bool filledIcon, Argb active, Argb inactive)
{
    if (!selected)
        return inactive;
    // A filled icon takes the ink meant to sit on the active colour; otherwise the glyph itself is
    // drawn in the active colour.
    return filledIcon ? ZuviBrand::onColor(active) : active;
}

QColor blendColor(const QColor& color, double amount)
{
    // The sign only picks the target and the size is capped at 1. A channel of 0.5 becomes 0.5 +
    // 0.5 × 0.18 = 0.59 at 0.18, and 0.5 − 0.5 × 0.4 = 0.3 at −0.4.
    const double t = std::clamp(std::abs(amount), 0.0, 1.0);
    const double target = amount >= 0 ? 1.0 : 0.0;
    return QColor::fromRgbF(static_cast<float>(color.redF() + (target - color.redF()) * t),
                            static_cast<float>(color.greenF() + (target - color.greenF()) * t),
                            static_cast<float>(color.blueF() + (target - color.blueF()) * t), color.alphaF());
}

const QList<ModeSegment>& modeSegments()
{
    static const QList<ModeSegment> segments {
        { QStringLiteral("rule"), QStringLiteral("call_split_rounded"), QStringLiteral("rule") },
        { QStringLiteral("global"), QStringLiteral("public"), QStringLiteral("global") },
        { QStringLiteral("direct"), QStringLiteral("arrow_forward_rounded"), QStringLiteral("direct") },
    };
    return segments;
}

QColor modeSegmentFillEnd(const QColor& primary)
{
    return blendColor(primary, 0.18);
}

SkinViews* SkinViews::create(QQmlEngine*, QJSEngine*)
{
    static SkinViews* views = new SkinViews();
    QQmlEngine::setObjectOwnership(views, QQmlEngine::CppOwnership);
    return views;
}

// The unnamed int is not read; passing a revision there makes a QML binding depend on it and run
// again when it changes.
QColor SkinViews::brandButtonGlyph(bool on, bool pending, int)
{
    return QColor::fromRgba(brandButtonLook(on, pending).glyph);
}

QColor SkinViews::brandButtonLabel(bool on, bool pending, int)
{
    return QColor::fromRgba(brandButtonLook(on, pending).label);
}

bool SkinViews::brandPale(int)
{
    return brandColourIsPale();
}

QVariantList SkinViews::modeSegments()
{
    QVariantList list;
    // The namespace is spelled out because a plain modeSegments() here would find this member and
    // call itself.
    for (const auto& s : kestivo::modeSegments())
        list.append(QVariantMap { { QStringLiteral("mode"), s.mode },
                                  { QStringLiteral("icon"), s.icon },
                                  { QStringLiteral("labelKey"), s.labelKey } });
    return list;
}

QColor SkinViews::navGlyphColor(bool selected, bool filledIcon, const QColor& active, const QColor& inactive)
{
    return QColor::fromRgba(skinNavItemGlyphColor(selected, filledIcon, active.rgba(), inactive.rgba()));
}

} // namespace kestivo
