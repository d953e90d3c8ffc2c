/*
 * Starts a private session bus and puts a fake settings service and the real client on it as two
 * connections, so no desktop session is needed. The first test follows a colour scheme from the
 * client's initial read, through the manager and the controller's callback, into the brightness
 * holder, and then does the same for a change signal. The second test leaves the bus without a
 * service and expects no value. Both need the dbus-daemon program to be installed.
 */
#include "state/holders/app_state_notifier.h"
#include "state/managers/app_state_manager.h"
#include "state/managers/portal_brightness.h"
#include "state_fixture.h"
#include "support/async_test.h"
#include "support/manager_services.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>

using namespace kestivo;

namespace {

/// The portal's settings interface with one colour-scheme value.
class FakePortalSettings : public QDBusVirtualObject {
public:
    // The scheme number that Read answers with. The test expects 1 to arrive as dark and 2, sent
    // later by signal, as light.
    uint scheme = 1;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Returning false leaves the message to Qt, which answers the caller with an error;
        // returning true means that a reply was already sent here.
        if (message.interface() != QStringLiteral("org.freedesktop.portal.Settings")
            || message.member() != QStringLiteral("Read"))
            return false;
        // value() gives an invalid QVariant for a missing argument, so a call with too few
        // arguments ends in NotFound and not in a failed index.
        const auto args = message.arguments();
        if (args.value(0).toString() != QStringLiteral("org.freedesktop.appearance")
            || args.value(1).toString() != QStringLiteral("color-scheme")) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), {}));
            return true;
        }
        // Read answers the value inside one variant more than ReadOne does.
        connection.send(
            message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(scheme))))));
        return true;
    }
};

class PortalBrightnessTest : public test::StateFixture {
protected:
    void SetUp() override
    {
        // --nofork keeps the daemon as our own child, so TearDown can end it, and
        // --print-address=1 writes the bus address to standard output, where it is read below.
        daemon.start(QStringLiteral("dbus-daemon"), { "--session", "--nofork", "--print-address=1" });
        ASSERT_TRUE(daemon.waitForStarted());
        // canReadLine waits for the whole line, so the address cannot be read half written.
        ASSERT_TRUE(test::waitUntil([&] { return daemon.canReadLine(); }));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    void TearDown() override
    {
        // Qt keeps connections by name, and connectToBus hands back an existing one for a known
        // name. Without this, the next test would get a connection to a daemon that has ended.
        QDBusConnection::disconnectFromBus(QStringLiteral("portal-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("portal-service"));
        daemon.terminate();
        daemon.waitForFinished();
    }
    QProcess daemon;
    QString address;
};

} // namespace

TEST_F(PortalBrightnessTest, ThePortalSchemeReachesTheBrightnessHolder)
{
    QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("portal-service"));
    FakePortalSettings settings;
    // The object is registered before the service name, so a client that finds the name also finds
    // the object behind it.
    ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &settings));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    controller->onBrightness = [this](std::optional<Brightness> b) { holders->get(appBrightnessProvider).setValue(b); };
    AppStateManager manager(*holders, *global, test::inertAppStateServices());
    PortalBrightness portal(QDBusConnection::connectToBus(address, QStringLiteral("portal-client")));
    // Attached before start, so the first answer already finds the manager listening.
    manager.attachBrightness(portal);
    portal.start();
    EXPECT_TRUE(test::waitUntil([&] { return holders->get(appBrightnessProvider).state() == Brightness::dark; }));

    auto signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                             QStringLiteral("org.freedesktop.portal.Settings"),
                                             QStringLiteral("SettingChanged"));
    // The signal wraps its value in one variant, where the Read reply above uses two; the client
    // has to unwrap both forms.
    signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
           << QVariant::fromValue(QDBusVariant(QVariant(uint(2))));
    service.send(signal);
    EXPECT_TRUE(test::waitUntil([&] { return holders->get(appBrightnessProvider).state() == Brightness::light; }));
}

TEST_F(PortalBrightnessTest, NoPortalGivesNoBrightness)
{
    PortalBrightness portal(QDBusConnection::connectToBus(address, QStringLiteral("portal-client")));
    int answers = 0;
    QObject::connect(&portal, &PortalBrightness::brightnessChanged, [&] { ++answers; });
    portal.start();
    // That nothing happens cannot be waited for as a condition, so the test gives an answer a
    // fixed 300 ms to appear.
    test::spin(std::chrono::milliseconds(300));
    EXPECT_EQ(portal.brightness(), std::nullopt);
    EXPECT_EQ(answers, 0);
    // A scheme number outside the known ones, here 7, gives no brightness, not a default.
    EXPECT_EQ(PortalBrightness::fromColorScheme(QVariant(uint(7))), std::nullopt);
}
