/*
 * Supplies the settings-row kit from one process-wide object shared by C++ and QML: row components
 * by part, glyphs from the icon map, and tile colours. Tile colours from QML pass through
 * tileColorFor, which resolves the icon name and leaves the choice to tileColor.
 */
#include "ui/ios_kit.h"

#include "ui/ios_icons.h"

#include <QQmlEngine>

namespace kestivo {

IosKit* IosKit::instance()
{
    static IosKit kit;
    return &kit;
}

IosKit* IosKit::create(QQmlEngine*, QJSEngine*)
{
    auto* kit = instance();
    // The kit is a function-local static, so the QML engine must not take ownership and delete it.
    QQmlEngine::setObjectOwnership(kit, QQmlEngine::CppOwnership);
    return kit;
}

QUrl IosKit::component(KitPart part) const
{
    switch (part) {
    case KitPart::row:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/Skins/Ios/IosRow.qml"));
    case KitPart::header:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/Skins/Ios/IosHeader.qml"));
    case KitPart::group:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/Skins/Ios/IosGroup.qml"));
    case KitPart::toggle:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/Skins/Ios/IosToggle.qml"));
    }
    return {};
}

std::optional<IconData> IosKit::mapIcon(const IconData& icon) const
{
    const auto& map = kIosIcons();
    if (const auto it = map.constFind(icon); it != map.constEnd())
        return it.value();
    return std::nullopt;
}

const std::array<Argb, 9>& IosKit::tileColors()
{
    static constexpr std::array<Argb, 9> colors { 0xFF007AFF, 0xFF34C759, 0xFFFF9500, 0xFF5856D6, 0xFFFF2D55,
                                                  0xFF30B0C7, 0xFFAF52DE, 0xFF8E8E93, 0xFFFF3B30 };
    return colors;
}

Argb IosKit::tileColor(const std::optional<IconData>& glyph, std::optional<Argb> color)
{
    if (color)
        return *color;
    // Without a glyph the index is 0, giving 0xFF007AFF; code point 20 gives 20 % 9 = 2, so
    // 0xFFFF9500. The divisor must match the array's size.
    const char32_t point = glyph ? glyph->codePoint : 0;
    return tileColors()[point % 9];
}

QColor IosKit::tileColorFor(const QString& icon, const QColor& color) const
{
    std::optional<Argb> own;
    // Only full transparency counts as no colour; a half-transparent one is kept with its alpha.
    if (color.alpha() != 0)
        own = color.rgba();
    return QColor::fromRgba(tileColor(iconFromName(icon), own));
}

} // namespace kestivo
