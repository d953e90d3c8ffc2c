#include "ui/palette_cache.h"
#include "ui/tonal_scheme.h"
#include "ui/zuvi_skins.h"

namespace kestivo {

namespace {

PaletteCache& auroraCache()
{
    static PaletteCache c;
    return c;
}

/// Dark whatever is asked: the skin has no light look.
ZuviPalette buildAuroraPalette(bool, Argb primary)
{
    ZuviPalette p;
    p.bgTop = p.bgBottom = 0xFF090B0D;
    p.surface = 0xFF15191C;
    p.surfaceAlt = 0xFF1D2226;
    p.border = 0x17FFFFFF;
    p.borderStrong = 0x2EFFFFFF;
    p.primary = p.primary2 = p.primaryDark = primary;
    p.onPrimary = AuroraUi::onPrimaryFor();
    p.success = 0xFF34D3B5;
    p.warning = 0xFFF0B45A;
    p.danger = 0xFFF2707A;
    p.textPrimary = 0xF2FFFFFF;
    p.textSecondary = 0x99FFFFFF;
    p.textDim = 0x61FFFFFF;
    p.radiusCard = 24;
    p.radiusField = 16;
    p.radiusChip = 10;
    p.radiusButton = 18;
    p.flat = true;
    p.cardOutline = std::nullopt;
    return p;
}

} // namespace

std::shared_ptr<const ZuviPalette> AuroraUi::sharedPalette()
{
    return auroraCache().get(true, primaryFor(), buildAuroraPalette);
}

QUrl AuroraUi::component(SkinSlot slot) const
{
    switch (slot) {
    case SkinSlot::login:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/Skins/Aurora/AuroraLogin.qml"));
    case SkinSlot::homeBody:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/Skins/Aurora/AuroraHome.qml"));
    case SkinSlot::mobileNav:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/Skins/Aurora/AuroraNavBar.qml"));
    case SkinSlot::usageSummary:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/Skins/Aurora/AuroraUsageSummary.qml"));
    case SkinSlot::modeControl:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/Ui/SkinModeSegments.qml"));
    case SkinSlot::proxiesView:
        // Drawn by the proxies views with this skin's palette; named by its
        // address, so the skin does not depend on the views.
        return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/views/proxies/AuroraProxiesView.qml"));
    default:
        return {};
    }
}

std::optional<FlatTheme> AuroraUi::theme(const BaseTheme& base) const
{
    const auto p = sharedPalette();
    // A light base gives way to a new dark one; only its type scale is kept.
    BaseTheme dark = base;
    if (!base.scheme.dark) {
        dark = BaseTheme {};
        dark.scheme = genColorScheme({ config_defaults::seedColor, Brightness::dark, SchemeVariant::content });
        dark.text = base.text;
    }
    FlatTheme t = skinFlatTheme(dark, *p);
    t.appBar.background = p->bgTop;
    return t;
}

} // namespace kestivo
