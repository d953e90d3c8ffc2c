/*
 * Builds the plain skin's light and dark palettes and derives its flat control theme from them. A
 * palette request goes through one shared cache, which is handed the brightness, the primary
 * colour for it and the function that builds a palette from the two. The control theme starts from
 * the common skin theme and then gets two changes of its own. Login, home and mobile navigation
 * name the skin's QML; other slots get an empty URL.
 */
#include "ui/palette_cache.h"
#include "ui/skins/plain/plain_kit.h"
#include "ui/zuvi_skins.h"

namespace kestivo {

namespace {

PaletteCache& plainCache()
{
    static PaletteCache c;
    return c;
}

ZuviPalette buildPlainPalette(bool dark, Argb primary)
{
    ZuviPalette p;
    p.bgTop = p.bgBottom = dark ? 0xFF181818 : 0xFFF3F3F3;
    p.surface = dark ? 0xFF242424 : 0xFFFFFFFF;
    p.surfaceAlt = dark ? 0xFF2C2C2C : 0xFFF3F3F3;
    p.border = dark ? 0xFF393939 : 0xFFE7E7E7;
    p.borderStrong = dark ? 0xFF4B4B4B : 0xFFDCDCDC;
    // The three brand entries share one colour, so a gradient between them comes out as a plain
    // fill.
    p.primary = p.primary2 = p.primaryDark = primary;
    p.onPrimary = PlainUi::onPrimaryFor(dark);
    p.success = dark ? 0xFF43AF8A : 0xFF2BA471;
    p.warning = dark ? 0xFFCF6E2D : 0xFFE37318;
    p.danger = dark ? 0xFFC64751 : 0xFFD54941;
    // The text colours are white or black with alpha in the top byte, so they blend with the
    // surface below: 0xE6 is 230 of 255, about 90 percent.
    p.textPrimary = dark ? 0xE6FFFFFF : 0xE6000000;
    p.textSecondary = dark ? 0x8CFFFFFF : 0x99000000;
    p.textDim = dark ? 0x59FFFFFF : 0x73000000;
    p.radiusCard = 12;
    p.radiusField = 6;
    p.radiusChip = 3;
    p.radiusButton = 6;
    p.flat = true;
    // No card outline of its own: cards take the border colour.
    p.cardOutline = std::nullopt;
    return p;
}

} // namespace

std::shared_ptr<const ZuviPalette> PlainUi::sharedPalette(bool dark)
{
    return plainCache().get(dark, primaryFor(dark), buildPlainPalette);
}

const SkinKit* PlainUi::kit() const
{
    return PlainKit::instance();
}

QUrl PlainUi::component(SkinSlot slot) const
{
    switch (slot) {
    case SkinSlot::login:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/Skins/Plain/PlainLogin.qml"));
    case SkinSlot::homeBody:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/Skins/Plain/PlainHome.qml"));
    case SkinSlot::mobileNav:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/Skins/Plain/PlainNavBar.qml"));
    default:
        return {};
    }
}

std::optional<FlatTheme> PlainUi::theme(const BaseTheme& base) const
{
    const auto p = sharedPalette(base.scheme.dark);
    FlatTheme t = skinFlatTheme(base, *p);
    // The plain switch's fixed thumb: no glyph, so it shrinks when off, as
    // the toolkit's own does.
    t.switchStyle.thumbGlyph = false;
    t.appBar.background = p->bgTop;
    return t;
}

} // namespace kestivo
