/*
 * Sends logind's sleep signal over a private D-Bus daemon and checks that waking up calls onResume
 * once. The daemon prints its address on standard output, the test connects there and hands that
 * connection to watch(), so the system bus is not needed.
 */
#include "core/plugins/power_events.h"
#include "support/async_test.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>

#include <gtest/gtest.h>

namespace kestivo {
namespace {

TEST(PowerEvents, ResumeFromLogindsSleepSignalCallsOnResumeOnce)
{
    // A private bus stands in for the system bus; the signal is logind's.
    QProcess daemon;
    daemon.start("dbus-daemon", { "--session", "--nofork", "--print-address=1" });
    ASSERT_TRUE(daemon.waitForStarted());
    ASSERT_TRUE(test::waitUntil([&] { return daemon.canReadLine(); }));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, "power-events-test");
        ASSERT_TRUE(bus.isConnected());
        int resumes = 0;
        powerEvents().onResume = [&] { ++resumes; };
        ASSERT_TRUE(powerEvents().watch(bus, QString()));
        // The signal carries true before sleep and false after it, so only the second one may
        // count.
        for (const bool sleeping : { true, false }) {
            auto signal = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                                     "PrepareForSleep");
            signal << sleeping;
            bus.send(signal);
        }
        EXPECT_TRUE(test::waitUntil([&] { return resumes == 1; }));
        // Leaves time for a surplus call to show up, which the wait for the first would miss.
        test::spin(std::chrono::milliseconds(100));
        EXPECT_EQ(resumes, 1);
        // The callback refers to the local counter and must not outlive it.
        powerEvents().onResume = {};
    }
    QDBusConnection::disconnectFromBus("power-events-test");
    daemon.terminate();
    daemon.waitForFinished();
    EXPECT_EQ(vpn(), nullptr);
}

} // namespace
} // namespace kestivo
