/*
 * Joins two sources, Qt's session manager and logind on the system bus, into one sessionEnding
 * signal; whichever comes first wins.
 */
#include "desktop/session_end_watch.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QSessionManager>

namespace kestivo {

void SessionEndWatch::watch(QGuiApplication& app)
{
    connect(&app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { report(); });
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected()) {
        bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForShutdown"), this,
                    SLOT(onPrepareForShutdown(bool)));
    }
}

void SessionEndWatch::onPrepareForShutdown(bool starting)
{
    // logind sends true before the shutdown and false once it is over or called off; only the
    // former ends the session.
    if (starting)
        report();
}

void SessionEndWatch::report()
{
    if (m_reported)
        return;
    // Set before emitting, so a second request arriving while the receivers run is already
    // ignored.
    m_reported = true;
    Q_EMIT sessionEnding();
}

} // namespace kestivo
