/*
 * Tracks the desktop's light or dark preference over D-Bus. A start subscribes to the change
 * signal and sends one asynchronous read; both paths turn the raw value into an optional
 * brightness and meet in one update step, which stores it and emits only when it differs. Results
 * arrive through the event loop, so the brightness is still empty right after the start call.
 */
#include "state/managers/portal_brightness.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace kestivo {

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

/// The portal's Read wraps the value in one variant more than ReadOne does.
QVariant unwrap(QVariant value)
{
    // Stops at the first value that is not a D-Bus variant, so a bare value passes through
    // unchanged; the limit of four bounds the work on deeply nested input.
    for (int depth = 0;
         depth < 4 && value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}
} // namespace

PortalBrightness::PortalBrightness(QObject* parent)
    : PortalBrightness(QDBusConnection::sessionBus(), parent)
{ }

PortalBrightness::PortalBrightness(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{ }

std::optional<Brightness> PortalBrightness::fromColorScheme(const QVariant& value)
{
    bool ok = false;
    const uint scheme = unwrap(value).toUInt(&ok);
    // The flag keeps a value that is no number apart from a real 0, which means light.
    if (!ok)
        return std::nullopt;
    switch (scheme) {
    case 1:
        return Brightness::dark;
    case 0:
    case 2:
        return Brightness::light;
    default:
        return std::nullopt;
    }
}

void PortalBrightness::start()
{
    if (!m_bus.isConnected())
        return;
    // Subscribing before the read means that a change made while the read is under way is still
    // delivered.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QDBusMessage)));
    auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << kGroup << kKey;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *done;
        // No portal, or one without the setting: no brightness.
        update(reply.isError() ? std::nullopt : fromColorScheme(QVariant::fromValue(reply.value())));
    });
}

void PortalBrightness::onSettingChanged(const QDBusMessage& message)
{
    const auto args = message.arguments();
    // The signal reports changes of other settings too, so the group and key must match before the
    // value is used.
    if (args.size() == 3 && args[0].toString() == kGroup && args[1].toString() == kKey)
        update(fromColorScheme(args[2]));
}

void PortalBrightness::update(std::optional<Brightness> brightness)
{
    // The field starts empty, so a failed first read emits nothing.
    if (brightness == m_brightness)
        return;
    // Stored before the signal, so a slot that calls brightness() sees the new value.
    m_brightness = brightness;
    Q_EMIT brightnessChanged(brightness);
}

} // namespace kestivo
