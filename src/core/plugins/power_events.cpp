/*
 * Connects one process-wide object to logind's sleep signal over D-Bus and passes the waking half
 * on to the onResume callback. watchSystemSleep picks the bus, watch makes the connection, and the
 * slot filters what arrives.
 */
#include "core/plugins/power_events.h"

#include "common/async/unhandled_error.h"
#include "common/log/common_print.h"

#include <QDBusConnection>

namespace kestivo {

PowerEvents& PowerEvents::instance()
{
    static PowerEvents events;
    return events;
}

PowerEvents& powerEvents()
{
    return PowerEvents::instance();
}

bool PowerEvents::watchSystemSleep()
{
    if (m_watching)
        return true;
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        commonPrint().log(QStringLiteral("[power] 没有系统总线,收不到休眠唤醒事件"));
        return false;
    }
    return watch(bus, QStringLiteral("org.freedesktop.login1"));
}

bool PowerEvents::watch(const QDBusConnection& bus, const QString& service)
{
    QDBusConnection connection(bus);
    m_watching = connection.connect(service, QStringLiteral("/org/freedesktop/login1"),
                                    QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                                    this, SLOT(onPrepareForSleep(bool)));
    return m_watching;
}

void PowerEvents::onPrepareForSleep(bool sleeping)
{
    // logind sends true before sleep and false after it; just the false one goes on. An unset
    // callback is tested here because calling an empty std::function throws.
    if (sleeping || !onResume)
        return;
    runGuarded([this] { onResume(); });
}

Vpn* vpn()
{
    return nullptr;
}

} // namespace kestivo
