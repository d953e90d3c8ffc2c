#pragma once

// The platform's light or dark preference from the desktop portal's
// "color-scheme" setting (org.freedesktop.appearance), read at start and
// followed through the portal's change signal. No portal: no brightness.

#include "models/app_state.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <optional>

namespace kestivo {

class PortalBrightness : public QObject {
    Q_OBJECT
public:
    /// On the session bus, or on a given one (tests).
    explicit PortalBrightness(QObject* parent = nullptr);
    PortalBrightness(const QDBusConnection& bus, QObject* parent = nullptr);

    /// Asks for the current setting and subscribes to its changes; the
    /// answer arrives as brightnessChanged.
    void start();

    std::optional<Brightness> brightness() const { return m_brightness; }

    /// 1 prefers dark, 2 prefers light, 0 (no preference) reads light;
    /// anything else is no brightness.
    static std::optional<Brightness> fromColorScheme(const QVariant& value);

Q_SIGNALS:
    void brightnessChanged(std::optional<Brightness> brightness);

private Q_SLOTS:
    void onSettingChanged(const QDBusMessage& message);

private:
    void update(std::optional<Brightness> brightness);

    QDBusConnection m_bus;
    std::optional<Brightness> m_brightness;
};

} // namespace kestivo
