/*
 * Resolves the plain look's connect bar state, QML parts and icon glyphs from fixed choices. One
 * process-wide kit serves both C++ callers and the QML engine. A part without a component of its
 * own gives an empty URL, and an icon without a mapping gives no value.
 */
#include "ui/skins/plain/plain_kit.h"

#include "ui/skins/plain/td_icons.h"

#include <QQmlEngine>

namespace kestivo {

PlainConnectBarLook plainConnectBarLook(bool on, bool pending)
{
    // Pending is tested before on, so a bar that is still connecting does not get the stop look
    // even though on is already true.
    if (pending)
        return { on ? QStringLiteral("connectingState") : QStringLiteral("disconnectingState"), false };
    return { on ? QStringLiteral("uiDisconnect") : QStringLiteral("uiConnect"), on };
}

PlainKit* PlainKit::instance()
{
    static PlainKit kit;
    return &kit;
}

PlainKit* PlainKit::create(QQmlEngine*, QJSEngine*)
{
    auto* kit = instance();
    // The engine takes over what a singleton factory returns unless told otherwise, and it would
    // then delete an object with static storage.
    QQmlEngine::setObjectOwnership(kit, QQmlEngine::CppOwnership);
    return kit;
}

QUrl PlainKit::component(KitPart part) const
{
    switch (part) {
    case KitPart::row:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/Skins/Plain/PlainRow.qml"));
    case KitPart::header:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/Skins/Plain/PlainHeader.qml"));
    case KitPart::group:
        return QUrl(QStringLiteral("qrc:/qt/qml/Kestivo/Skins/Plain/PlainGroup.qml"));
    case KitPart::toggle:
        // The plain look keeps the default switch.
        return {};
    }
    return {};
}

std::optional<IconData> PlainKit::mapIcon(const IconData& icon) const
{
    const auto& map = kTdIcons();
    if (const auto it = map.constFind(icon); it != map.constEnd())
        return it.value();
    return std::nullopt;
}

} // namespace kestivo
