/*
 * Starts the built program as a child process and watches it from outside: a second start must end
 * with code 0 while the first keeps running, and SIGTERM must switch off only a system proxy that
 * matches the stored marker. A test launches into the fixture's private directories, waits for a
 * line in the boot log, and then sends the signal or starts the second process. The proxy test
 * also writes desktop settings and a marker before the signal, and reads both back after the exit.
 */
#include "desktop/desktop_env_fixture.h"
#include "desktop/registry.h"
#include "desktop/windows_sys_proxy_marker.h"
#include "support/child_process.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

namespace kestivo::test {

namespace {

using namespace std::chrono_literals;

const QString kProxy = "org.gnome.system.proxy";
const QString kHttp = "org.gnome.system.proxy.http";

/// The real program on the offscreen platform in a private desktop.
class Runner : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(env.path("tmp"));
        QDir().mkpath(env.path("run"));
        // The XDG rules want the runtime directory open to its owner alone (0700), and mkpath
        // leaves the mode to the umask.
        QFile::setPermissions(env.path("run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The program ends every core of this user started from its core
        // file: a copy of its own keeps it away from other tests' cores.
        QDir().mkpath(env.path("bin"));
        // The copy keeps the source's permissions, so it can be executed. A failure here skips the
        // test body, but TearDown still runs.
        ASSERT_TRUE(QFile::copy(QStringLiteral(KESTIVO_BIN_DIR "/ZuviCore"), env.path("bin/ZuviCore")));
    }
    void TearDown() override
    {
        // After a test that ran through, both have ended already; this catches processes left
        // behind by a failed assertion.
        for (auto* process : { &first, &second }) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(10000);
            }
        }
    }
    void launch(QProcess& process)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", env.path("tmp"));
        environment.insert("XDG_RUNTIME_DIR", env.path("run"));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.remove("DISPLAY");
        environment.insert("KESTIVO_BUILD_VALUES", env.path("no-build-values.json"));
        environment.insert("KESTIVO_CORE_PATH", env.path("bin/ZuviCore"));
        process.setProcessEnvironment(environment);
        // Standard error joins standard output, so one readAll() sees both; the "already running"
        // check and the failure texts read it that way.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(KESTIVO_BIN_DIR "/zuvi"), {});
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    QString bootLog(const QProcess& process) const
    {
        // The process id in the name keeps apart the logs of two runs that share one tmp
        // directory. A file that cannot be opened reads as empty, so waitReady can poll before the
        // program has created it.
        QFile file(QDir(env.path("tmp")).filePath(QString("zuvi-boot-diagnostics-%1.log").arg(process.processId())));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    void waitReady(QProcess& process)
    {
        ASSERT_TRUE(waitUntil([&] { return bootLog(process).contains("boot:ready-switch-to-app"); }, 60s))
            << bootLog(process).toStdString() << process.readAll().toStdString();
        // The proxy manager's first delivery has passed.
        spin(500ms);
    }
    void setOsProxy(const QString& mode, int port)
    {
        // Host and port go in before the mode, so the proxy is never in force with a half-written
        // address. The values are GVariant text: strings carry their own single quotes, the port
        // stands bare.
        ASSERT_TRUE(ScopedDesktopEnv::gsettingsSet(kHttp, "host", "'127.0.0.1'"));
        ASSERT_TRUE(ScopedDesktopEnv::gsettingsSet(kHttp, "port", QString::number(port)));
        ASSERT_TRUE(ScopedDesktopEnv::gsettingsSet(kProxy, "mode", "'" + mode + "'"));
    }
    IniRegistry markerStore() const { return IniRegistry(env.path(".config/Kestivo/Kestivo/registry.ini")); }
    std::optional<QString> marker() const
    {
        return markerStore().readString(WindowsSysProxyMarker::kKey, QStringLiteral("zuvi"));
    }
    void terminate(QProcess& process)
    {
        // A process that already ended has no id (0).
        ASSERT_TRUE(signalProcess(process.processId(), SIGTERM)) << "the program ended before it was asked to";
        // The exit path's own time boxes add up to about half a minute.
        ASSERT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 90s));
        // An unhandled SIGTERM would show as CrashExit, so a normal exit with code 0 shows that
        // the program caught the signal and left by its own path.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << process.readAll().right(6000).toStdString();
    }

    // Declared first and so destroyed last, after both process objects.
    ScopedDesktopEnv env;
    QProcess first;
    QProcess second;
};

} // namespace

TEST_F(Runner, ASecondStartHandsOverAndEndsWithZero)
{
    launch(first);
    waitReady(first);
    // launch gives both processes the same tmp and run directories. No waitReady follows, as this
    // one is expected to end by itself.
    launch(second);
    ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 30s));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAll().contains("already running"));
    EXPECT_EQ(first.state(), QProcess::Running);
    terminate(first);
}

TEST_F(Runner, TerminationTurnsOffOurProxyOnly)
{
    launch(first);
    waitReady(first);
    // Set after waitReady, so that the start-up's own proxy delivery does not fall between this
    // setting and the signal.
    setOsProxy("manual", 7890);
    markerStore().writeString(WindowsSysProxyMarker::kKey, "zuvi", "127.0.0.1:7890");
    terminate(first);
    EXPECT_EQ(ScopedDesktopEnv::gsettingsGet(kProxy, "mode"), QString("'none'"));
    EXPECT_EQ(marker(), std::nullopt);
    EXPECT_FALSE(bootLog(first).contains("] ERROR/"));

    // The first process has ended by now; while it still ran, this start would only hand over and
    // end.
    launch(second);
    waitReady(second);
    // The setting says 8080 and the marker 7890: the mismatch means someone else's proxy, so the
    // mode stays manual and only the marker goes.
    setOsProxy("manual", 8080);
    markerStore().writeString(WindowsSysProxyMarker::kKey, "zuvi", "127.0.0.1:7890");
    terminate(second);
    EXPECT_EQ(ScopedDesktopEnv::gsettingsGet(kProxy, "mode"), QString("'manual'"));
    EXPECT_EQ(marker(), std::nullopt);
}

} // namespace kestivo::test
