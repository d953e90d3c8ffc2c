/*
 * Builds the skin's palette and toolkit theme for light and dark, and names the QML files for the
 * slots it fills. The accent is settled first, from the brand or a stock blue, then goes into the
 * palette, which is fetched through a shared cache. The theme starts from the common flat theme
 * for that palette and overrides what differs, so the overrides must follow that first step.
 */
#include "ui/ios_kit.h"
#include "ui/palette_cache.h"
#include "ui/zuvi_brand.h"
#include "ui/zuvi_skins.h"

namespace kestivo {

namespace {

PaletteCache& cache()
{
    static PaletteCache c;
    return c;
}

ZuviPalette buildPalette(bool dark, Argb primary)
{
    ZuviPalette p;
    p.bgTop = p.bgBottom = dark ? 0xFF000000 : 0xFFF2F2F7;
    p.surface = dark ? 0xFF1C1C1E : 0xFFFFFFFF;
    p.surfaceAlt = dark ? 0xFF2C2C2E : 0xFFEEEEF0;
    p.border = dark ? 0xFF38383A : 0xFFC6C6C8;
    p.borderStrong = dark ? 0xFF48484A : 0xFFD1D1D6;
    // One accent fills all three primary roles, so a blend between them shows no gradient.
    p.primary = p.primary2 = p.primaryDark = primary;
    p.onPrimary = IosUi::onPrimaryFor(dark);
    p.success = dark ? 0xFF30D158 : 0xFF248A3D;
    p.warning = dark ? 0xFFFF9F0A : 0xFFC93400;
    p.danger = dark ? 0xFFFF453A : 0xFFFF3B30;
    p.textPrimary = dark ? 0xFFFFFFFF : 0xFF000000;
    // The leading byte is alpha, so these greys mix with what lies behind: 0x99 is 153/255, or
    // 60%, and 0x4D is about 30%.
    p.textSecondary = dark ? 0x99EBEBF5 : 0x993C3C43;
    p.textDim = dark ? 0x4DEBEBF5 : 0x8C3C3C43;
    p.radiusCard = 10;
    p.radiusField = 10;
    p.radiusChip = 6;
    p.radiusButton = 12;
    p.flat = true;
    // Transparent, not absent: cards draw no outline rather than the border.
    p.cardOutline = 0x00000000;
    return p;
}

} // namespace

Argb IosUi::primaryFor(bool dark)
{
    if (!ZuviBrand::isCustom())
        return dark ? 0xFF0A84FF : 0xFF007AFF;
    // A custom brand colour is adjusted against a fixed background: the dark surfaceAlt or the
    // light page colour from buildPalette. Change those there and these arguments need the same
    // change.
    return dark ? ZuviBrand::readableOnDark(ZuviBrand::primary(), 0xFF2C2C2E)
                : ZuviBrand::readableOnWhite(ZuviBrand::primary(), 0xFFF2F2F7);
}

Argb IosUi::onPrimaryFor(bool dark)
{
    // Worked out from the adjusted accent, not the raw brand colour, because the adjusted one is
    // what the text sits on.
    return ZuviBrand::isCustom() ? ZuviBrand::onColor(primaryFor(dark)) : 0xFFFFFFFF;
}

std::shared_ptr<const ZuviPalette> IosUi::sharedPalette(bool dark)
{
    // The accent is computed afresh on each call, so a changed brand colour reaches the cache as a
    // different argument.
    return cache().get(dark, primaryFor(dark), buildPalette);
}

const SkinKit* IosUi::kit() const
{
    return IosKit::instance();
}

Argb IosUi::homeBackground(bool dark) const
{
    return sharedPalette(dark)->bgTop;
}

QUrl IosUi::component(SkinSlot slot) const
{
    switch (slot) {
    case SkinSlot::login:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/Skins/Ios/IosLogin.qml"));
    case SkinSlot::homeBody:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/Skins/Ios/IosHome.qml"));
    case SkinSlot::mobileNav:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/Skins/Ios/IosTabBar.qml"));
    default:
        // An empty URL marks a slot for which this skin has no component of its own.
        return {};
    }
}

std::optional<FlatTheme> IosUi::theme(const BaseTheme& base) const
{
    const bool dark = base.scheme.dark;
    const auto p = sharedPalette(dark);
    FlatTheme t = skinFlatTheme(base, *p);
    // The system's text is drawn slightly tighter than the toolkit's.
    const auto tight = [](TextStyle style, double size, int weight, Argb color, double spacing) {
        style.size = size;
        style.weight = weight;
        // Zero means keep the style's own colour, so the button styles below pass 0 and leave
        // their text colour as it was.
        if (color)
            style.color = color;
        style.letterSpacing = spacing;
        return style;
    };

    t.appBar.background = p->bgTop;
    t.appBar.foreground = p->primary;
    t.appBar.centerTitle = true;
    t.appBar.title = tight(base.text.titleLarge, 17, 600, p->textPrimary, -0.4);
    t.iconButtonForeground = p->primary;

    for (ButtonStyle* b : { &t.filledButton, &t.raisedButton }) {
        b->minWidth = 64;
        b->minHeight = 50;
        b->radius = 12;
        b->text = tight(b->text, 17, 600, 0, -0.4);
    }
    // A reference, so the edits land in the theme itself. The outlined button becomes a tinted
    // one: its outline goes and a faint accent fill takes its place, stronger in dark mode (0.22
    // against 0.12).
    ButtonStyle& tinted = t.outlinedButton;
    tinted.foreground = p->primary;
    tinted.background = withAlpha(p->primary, dark ? 0.22 : 0.12);
    tinted.side = 0;
    tinted.sideWidth = 0;
    tinted.minWidth = 64;
    tinted.minHeight = 50;
    tinted.padH = 20;
    tinted.padV = 12;
    tinted.radius = 12;
    tinted.text = tight(tinted.text, 17, 600, 0, -0.4);
    t.textButton.foreground = p->primary;
    t.textButton.radius = 12;
    // Starts from the base labelLarge rather than the button's current text, so earlier changes to
    // that text are dropped.
    t.textButton.text = tight(base.text.labelLarge, 17, 400, 0, -0.4);

    const Argb trackOff = dark ? 0xFF39393D : 0xFFE9E9EA;
    t.switchStyle.thumb = 0xFFFFFFFF;
    t.switchStyle.thumbDisabled = withAlpha(0xFFFFFFFF, 0.6);
    // Fixed green rather than the accent, so a custom brand does not recolour switches.
    t.switchStyle.trackOn = kIosSwitchOn;
    t.switchStyle.trackOff = trackOff;
    t.switchStyle.trackOnDisabled = withAlpha(kIosSwitchOn, 0.4);
    t.switchStyle.trackOffDisabled = withAlpha(trackOff, 0.4);
    // A transparent glyph: the thumb keeps its full size when off, as the
    // system's does.
    t.switchStyle.thumbGlyph = true;

    t.dialog.radius = 14;
    t.dialog.title = tight(base.text.titleLarge, 17, 600, p->textPrimary, -0.4);
    // Kept as a local copy because the helper does not set the line height; the weight stays the
    // base theme's.
    TextStyle content = tight(base.text.bodyMedium, 13.5, base.text.bodyMedium.weight, p->textPrimary, 0);
    content.height = 1.4;
    t.dialog.content = content;
    t.bottomSheet.background = p->bgTop;
    t.bottomSheet.topRadius = 14;
    // Colours are read from the tab bar as the flat theme left it, so selected and unselected
    // labels keep their own tones and differ in weight, 600 against 400.
    t.tabBar.labelStyle = tight(t.tabBar.labelStyle, 15, 600, t.tabBar.label, -0.2);
    t.tabBar.unselectedStyle = tight(t.tabBar.unselectedStyle, 15, 400, t.tabBar.unselectedLabel, -0.2);
    return t;
}

} // namespace kestivo
