// The panel diagnosis reads the desktop's real proxy setting (gsettings in a
// private key file) as start-up wires it.

#include "account/panel/captcha_gate.h"
#include "account/panel/customer_service_helper.h"
#include "account/panel/panel_diagnosis.h"
#include "app/boot/panel_hooks.h"
#include "desktop/desktop_env_fixture.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

namespace kestivo::test {

using account::PanelDiagnosis;

TEST(PanelHooks, TheDiagnosisTellsAForeignLoopbackProxyFromOurs)
{
    ScopedDesktopEnv env;
    HookRegistrations installed = installPanelHooks();
    ASSERT_TRUE(PanelDiagnosis::osProxyReader && PanelDiagnosis::coreRunning && PanelDiagnosis::ourMixedPort);
    EXPECT_TRUE(account::CaptchaGate::errorToast && account::CustomerServiceHelper::openExternal);

    const QString http = QStringLiteral("org.gnome.system.proxy.http");
    const QString proxy = QStringLiteral("org.gnome.system.proxy");
    struct Case {
        const char* mode;
        int port;
        bool enabled;
        bool foreign;
    };
    // With 7890 passed to the reader as our port, manual 9999 is foreign and manual 7890 is ours;
    // mode none is neither enabled nor foreign, though a loopback host and port 9999 are still
    // stored.
    for (const Case& c : { Case { "manual", 9999, true, true }, Case { "manual", 7890, true, false },
                           Case { "none", 9999, false, false } }) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(QString::fromLatin1(c.mode)).arg(c.port).toStdString());
        ASSERT_TRUE(env.gsettingsSet(http, "host", "'127.0.0.1'"));
        ASSERT_TRUE(env.gsettingsSet(http, "port", QString::number(c.port)));
        ASSERT_TRUE(env.gsettingsSet(proxy, "mode", QStringLiteral("'%1'").arg(QString::fromLatin1(c.mode))));
        const auto reading = await(PanelDiagnosis::osProxyReader(7890));
        ASSERT_TRUE(reading.has_value());
        EXPECT_EQ(reading->enabled, c.enabled);
        EXPECT_EQ(reading->foreign, c.foreign);
        // A disabled proxy makes no promise about the port it reports.
        if (c.enabled) {
            EXPECT_EQ(reading->port, c.port);
        }
    }

    installed.clear();
    EXPECT_FALSE(PanelDiagnosis::osProxyReader || PanelDiagnosis::coreRunning || account::CaptchaGate::errorToast);
}

} // namespace kestivo::test
