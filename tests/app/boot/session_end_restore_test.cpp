/*
 * Checks what the restore at session end does to the desktop's proxy and to the marker that
 * records the program's own address. The proxy is switched off, and the result is true, when the
 * address in force matches the marker; a foreign or disabled proxy stays as it was. When a marker
 * was set, it is gone afterwards in each case here, even after a failed switch-off. Most cases use
 * real gsettings; the failure uses a platform that throws.
 */
#include "desktop/desktop_env_fixture.h"
#include "desktop/gsettings_proxy.h"
#include "desktop/registry.h"
#include "desktop/session_end_proxy_restore.h"
#include "desktop/windows_sys_proxy_marker.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kestivo::test {

namespace {

const QString kProxy = "org.gnome.system.proxy";
const QString kHttp = "org.gnome.system.proxy.http";

class SessionEnd : public ::testing::Test {
protected:
    void setOsProxy(const QString& mode, const QString& host, int port)
    {
        ASSERT_TRUE(ScopedDesktopEnv::gsettingsSet(kHttp, "host", "'" + host + "'"));
        ASSERT_TRUE(ScopedDesktopEnv::gsettingsSet(kHttp, "port", QString::number(port)));
        ASSERT_TRUE(ScopedDesktopEnv::gsettingsSet(kProxy, "mode", "'" + mode + "'"));
    }
    QString mode() const { return ScopedDesktopEnv::gsettingsGet(kProxy, "mode"); }

    ScopedDesktopEnv env;
    // The order of these members matters: the store's path comes from env, and the marker keeps a
    // pointer to the store.
    IniRegistry store { env.path("cfg/registry.ini") };
    WindowsSysProxyMarker marker { &store, "/usr/bin/zuvi" };
    GsettingsProxy gsettings;
};

} // namespace

TEST_F(SessionEnd, OurProxyIsTurnedOffAndTheMarkerGoes)
{
    setOsProxy("manual", "127.0.0.1", 7890);
    marker.set(7890);
    EXPECT_TRUE(await(restoreSystemProxyAtSessionEnd(gsettings, marker)));
    EXPECT_EQ(mode(), QString("'none'"));
    EXPECT_EQ(marker.current(), std::nullopt);
}

TEST_F(SessionEnd, AForeignOrSwitchedOffProxyStaysButTheMarkerGoes)
{
    struct Case {
        const char* mode;
        const char* host;
        int port;
    };
    // Against a marker for port 7890, the first case differs in the port, the second in the host,
    // and the third has the right address but is switched off.
    const Case cases[]
        = { { "manual", "127.0.0.1", 8080 }, { "manual", "proxy.corp.example", 7890 }, { "none", "127.0.0.1", 7890 } };
    for (const auto& c : cases) {
        setOsProxy(c.mode, c.host, c.port);
        // Set anew for each case, since the restore before it removed the marker.
        marker.set(7890);
        EXPECT_FALSE(await(restoreSystemProxyAtSessionEnd(gsettings, marker))) << c.host << c.port;
        // gsettings prints strings with their single quotes, so the expected text has them too.
        EXPECT_EQ(mode(), QString("'%1'").arg(c.mode));
        EXPECT_EQ(marker.current(), std::nullopt);
    }
}

TEST_F(SessionEnd, AFailedSwitchOffIsLoggedWithItsCauseAndTheMarkerGoes)
{
    // Our proxy is in force, but the desktop refuses to switch it off.
    struct Refusing final : ProxyPlatform {
        QString ours;
        QCoro::Task<std::optional<bool>> startProxy(int, QStringList) override { co_return false; }
        QCoro::Task<std::optional<bool>> stopProxy() override
        {
            throw std::runtime_error("the settings store is read-only");
            // Never reached, but a co_return makes this function a coroutine: the exception then
            // comes out where the task is awaited, not at the call.
            co_return false;
        }
        QCoro::Task<std::optional<OsProxy>> readOsSystemProxy() override { co_return OsProxy { true, ours }; }
    };
    marker.set(7890);
    Refusing refusing;
    // Taken from the marker itself, so the address matches whatever its format, and the restore
    // gets as far as stopProxy.
    refusing.ours = *marker.current();
    LogCapture logs;
    EXPECT_FALSE(await(restoreSystemProxyAtSessionEnd(refusing, marker)));
    EXPECT_EQ(marker.current(), std::nullopt);
    EXPECT_EQ(logs.count("[sysproxy] ignored failure: the settings store is read-only"), 1)
        << logs.lines.join('\n').toStdString();
}

TEST_F(SessionEnd, WithoutAMarkerNothingIsTouched)
{
    setOsProxy("manual", "127.0.0.1", 7890);
    // The same address as in the first test, but with no marker nothing shows that it is the
    // program's own, so it stays on.
    EXPECT_FALSE(await(restoreSystemProxyAtSessionEnd(gsettings, marker)));
    EXPECT_EQ(mode(), QString("'manual'"));
}

} // namespace kestivo::test
