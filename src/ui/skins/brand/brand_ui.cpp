/*
 * Gives the brand skin its page background, status bar style and QML pages. Background and bar
 * style both come from the brand field, so they follow the brand together.
 */
#include "ui/skins/brand/brand_look.h"
#include "ui/zuvi_skins.h"

namespace kestivo {

Argb BrandUi::homeBackground(bool dark) const
{
    return brandField(dark)[0];
}

std::optional<OverlayStyle> BrandUi::homeOverlayStyle(bool dark) const
{
    // The flag is true only when the field's ink is exactly opaque white.
    return transparentStatusBar(brandOnField(dark) == 0xFFFFFFFF);
}

QUrl BrandUi::component(SkinSlot slot) const
{
    switch (slot) {
    case SkinSlot::login:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/Skins/Brand/BrandLogin.qml"));
    case SkinSlot::homeBody:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/Skins/Brand/BrandHome.qml"));
    case SkinSlot::mobileNav:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/Skins/Brand/BrandNavBar.qml"));
    default:
        return {};
    }
}

} // namespace kestivo
