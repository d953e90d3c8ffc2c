/*
 * Picks the active skin and supplies what the skins answer: accents, QML component URLs,
 * backgrounds and mapped icons. ZuviUi::byId takes an override skin first, then an override id,
 * then the build's id, and an unknown id ends at classic. The plain and aurora skins use their own
 * primary until a custom brand colour is set, then adjust that colour's lightness for contrast
 * with a fixed background.
 */
#include "ui/zuvi_skins.h"

#include "ui/zuvi_brand.h"
#include "ui/zuvi_colors.h"

#include "skin_build_config.h"

#include <array>

namespace kestivo {

namespace {

std::optional<QString> g_idOverride;
// Not owned: the skin must outlive the override, which ends by setting null.
const ZuviUiSkin* g_skinOverride = nullptr;

/// A skin without its palette yet answers the tokens' page background.
Argb paletteBgTop(const ZuviUiSkin& skin, bool dark)
{
    if (const auto* p = skin.palette(dark))
        return p->bgTop;
    return dark ? 0xFF0B1120 : 0xFFF4F7FE;
}

} // namespace

Argb ClassicUi::accent(bool) const
{
    // ZuviColors goes by its own global dark flag, so the argument has no effect.
    return ZuviColors::primary();
}

QUrl ClassicUi::component(SkinSlot slot) const
{
    switch (slot) {
    case SkinSlot::login:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/Skins/Classic/ClassicLogin.qml"));
    case SkinSlot::homeBody:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/Skins/Classic/ClassicHome.qml"));
    case SkinSlot::mobileNav:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/Ui/MobileNavigationBar.qml"));
    // An empty URL tells the caller that the skin names no component for the slot.
    default:
        return {};
    }
}

Argb OrbUi::accent(bool dark) const
{
    return ZuviBrand::accentFor(dark);
}

QUrl OrbUi::component(SkinSlot slot) const
{
    switch (slot) {
    case SkinSlot::login:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/Skins/Orb/OrbLogin.qml"));
    case SkinSlot::homeBody:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/Skins/Orb/OrbHome.qml"));
    case SkinSlot::mobileNav:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/Skins/Orb/OrbNavBar.qml"));
    default:
        return {};
    }
}

Argb BrandUi::accent(bool dark) const
{
    return ZuviBrand::accentFor(dark);
}

Argb PlainUi::primaryFor(bool dark)
{
    // With a custom colour ZuviBrand::primary() answers from the user or the build and does not
    // reach its fallback, which would ask the active skin's palette.
    if (!ZuviBrand::isCustom())
        return dark ? 0xFF4582E6 : 0xFF0052D9;
    return dark ? ZuviBrand::readableOnDark(ZuviBrand::primary(), 0xFF2C2C2C)
                : ZuviBrand::readableOnWhite(ZuviBrand::primary(), 0xFFF3F3F3);
}

Argb PlainUi::onPrimaryFor(bool dark)
{
    // Judged against the adjusted primary, since the contrast steps may have changed its
    // lightness.
    return ZuviBrand::isCustom() ? ZuviBrand::onColor(primaryFor(dark)) : 0xFFFFFFFF;
}

Argb PlainUi::homeBackground(bool dark) const
{
    if (const auto* p = palette(dark))
        return p->primary;
    return primaryFor(dark);
}

Argb PlainUi::shellBackground(bool dark, Argb) const
{
    return paletteBgTop(*this, dark);
}

std::optional<OverlayStyle> PlainUi::homeOverlayStyle(bool dark) const
{
    const Argb onPrimary = palette(dark) ? palette(dark)->onPrimary : onPrimaryFor(dark);
    return transparentStatusBar(onPrimary == 0xFFFFFFFF);
}

Argb AuroraUi::primaryFor()
{
    return ZuviBrand::isCustom() ? ZuviBrand::readableOnDark(ZuviBrand::primary(), 0xFF1D2226) : 0xFF34D3B5;
}

Argb AuroraUi::onPrimaryFor()
{
    return ZuviBrand::isCustom() ? ZuviBrand::onColor(primaryFor()) : 0xFF04211C;
}

Argb AuroraUi::homeBackground(bool) const
{
    // Asks for the dark background in either mode.
    return paletteBgTop(*this, true);
}

const ZuviUiSkin& ZuviUi::select(const QString& id)
{
    static const ClassicUi classic;
    static const OrbUi orb;
    static const BrandUi brand;
    static const PlainUi plain;
    static const IosUi ios;
    static const AuroraUi aurora;
    static const std::array<const ZuviUiSkin*, 6> skins { &classic, &orb, &brand, &plain, &ios, &aurora };
    const QString wanted = id.trimmed().toLower();
    for (const auto* skin : skins) {
        // The wanted id is lower case here, so an id() with a capital would not match.
        if (skin->id() == wanted)
            return *skin;
    }
    return classic;
}

const ZuviUiSkin& ZuviUi::byId()
{
    if (g_skinOverride)
        return *g_skinOverride;
    // The build's id never changes, so the choice is made once.
    if (!g_idOverride) {
        // Bound on the first call without overrides; a later override bypasses it, and clearing
        // the override returns to it.
        static const ZuviUiSkin& built = select(QStringLiteral(KESTIVO_UI_SKIN_ID));
        return built;
    }
    return select(*g_idOverride);
}

void ZuviUi::overrideIdForTesting(std::optional<QString> id)
{
    g_idOverride = std::move(id);
}

void ZuviUi::overrideSkinForTesting(const ZuviUiSkin* skin)
{
    g_skinOverride = skin;
}

IconData zuviIcon(const IconData& icon)
{
    if (const auto* kit = ZuviUi::byId().kit())
        return kit->mapIcon(icon).value_or(icon);
    return icon;
}

// The given name comes back when the skin has no kit, the name is unknown, the icon has no mapping
// or the mapped icon has no name.
QString zuviIcon(const QString& icon)
{
    const auto* kit = ZuviUi::byId().kit();
    if (!kit)
        return icon;
    const auto data = iconFromName(icon);
    if (!data)
        return icon;
    const auto mapped = kit->mapIcon(*data);
    if (!mapped)
        return icon;
    const QString name = iconName(*mapped);
    return name.isEmpty() ? icon : name;
}

} // namespace kestivo
