#pragma once

// Platform events of the machine that concern the core: resume from sleep,
// taken from logind's PrepareForSleep signal (false = the machine woke up).
// The mobile VPN channel has no peer on a desktop: vpn() answers absent.

#include <QObject>
#include <QString>

#include <functional>

class QDBusConnection;

namespace kestivo {

class PowerEvents : public QObject {
    Q_OBJECT
public:
    static PowerEvents& instance();

    /// Set by the application view; called once per resume.
    std::function<void()> onResume;

    /// Listens on the system bus for logind (once). False when there is no
    /// system bus; the client then simply gets no resume events.
    bool watchSystemSleep();
    /// The same on a given bus and sender (empty: any sender).
    bool watch(const QDBusConnection& bus, const QString& service);

private Q_SLOTS:
    void onPrepareForSleep(bool sleeping);

private:
    PowerEvents() = default;
    bool m_watching = false;
};

PowerEvents& powerEvents();

/// The mobile VPN service channel; never present on the desktop.
class Vpn;
Vpn* vpn();

} // namespace kestivo
