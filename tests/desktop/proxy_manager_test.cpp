/*
 * Drives the desktop proxy manager against real gsettings in a private environment, against a
 * scripted platform, and through a child process killed in the middle of an apply. The usual path
 * is to deliver a ProxyState, wait until the manager is idle, and then read back the desktop
 * settings and the marker that records which address was set. The fixture shares one marker store
 * between the managers of a test, so a later manager can find what an earlier one, or a killed
 * process, left behind. The tests on GsettingsProxy alone look at what startProxy answers when the
 * tool is absent, when values do not persist and when the bypass list is very long.
 */
#include "desktop/gsettings_proxy.h"
#include "desktop/proxy_manager.h"
#include "desktop/registry.h"
#include "desktop/session_end_proxy_restore.h"

#include "common/async/completer.h"
#include "common/async/detached_task.h"
#include "desktop/desktop_env_fixture.h"
#include "l10n/app_localizations.h"
#include "support/async_test.h"
#include "support/log_capture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <thread>

#include <sys/prctl.h>
#include <unistd.h>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

const QString kProxy = "org.gnome.system.proxy";
const QString kHttp = "org.gnome.system.proxy.http";

// The first flag is isStart and the second is the system proxy switch, so both conditions for an
// apply hold.
ProxyState connected(int port, QStringList bypass = {})
{
    return ProxyState { true, true, bypass, port };
}

// The system proxy switch stays on, so a release in these tests comes from the disconnect alone.
// The port is the same whatever was applied before: a release after 7891 still works, because the
// marker and not this state tells which address is ours.
ProxyState disconnected()
{
    return ProxyState { false, true, {}, 7890 };
}

/// The real desktop setting (gsettings in a private key file) and a real
/// marker store.
class ProxyManagerDesktop : public ::testing::Test {
protected:
    // Declared first because the store's path comes from it; members are destroyed in reverse
    // order, so the environment outlasts the store and the marker.
    ScopedDesktopEnv env;
    IniRegistry store { env.path("cfg/registry.ini") };
    // Holds a pointer to the store, which therefore has to be declared before it. For this program
    // path the marker is the value named "zuvi", the name under which some tests write it
    // directly.
    WindowsSysProxyMarker marker { &store, "/usr/bin/zuvi" };
    GsettingsProxy gsettings;
    QStringList errors;
    QStringList issues;

    // The callbacks write into the fixture's lists, so a manager built from these services must
    // not outlive the fixture. Issues are kept as "type/detail" so that one string comparison
    // covers both.
    ProxyManager::Services services(ProxyPlatform* platform)
    {
        return { platform, marker, [this](const QString& text) { errors.append(text); },
                 [this](const QString& type, const QString& detail) { issues.append(type + "/" + detail); }, nullptr };
    }
    // Steps run asynchronously and may start external tools, hence the generous limit. A failed
    // assertion here leaves only this helper; the test itself goes on.
    static void settle(ProxyManager& manager)
    {
        ASSERT_TRUE(waitUntil([&] { return manager.isIdle(); }, 30s));
    }
    // Values are written as the gsettings tool parses them: strings in single quotes, the port
    // bare. The mode comes last, so the desktop does not turn to "manual" while the old host and
    // port are still in place.
    void setOsProxy(const QString& mode, const QString& host, int port)
    {
        ASSERT_TRUE(env.gsettingsSet(kHttp, "host", "'" + host + "'"));
        ASSERT_TRUE(env.gsettingsSet(kHttp, "port", QString::number(port)));
        ASSERT_TRUE(env.gsettingsSet(kProxy, "mode", "'" + mode + "'"));
    }
};

TEST_F(ProxyManagerDesktop, ApplySetsTheDesktopProxyAndTheMarker)
{
    // Has to exist before the manager does, since the line logged by initState is counted below.
    LogCapture logs;
    ProxyManager manager(services(&gsettings));
    manager.initState();
    // The last two names test the quoting: one holds an apostrophe, the other a single backslash.
    // Read back, the first is printed in double quotes and the second with its backslash doubled,
    // because that is how gsettings writes such strings.
    manager.deliver(connected(7890, { "localhost", "*.lan", "it's", "back\\slash" }));
    settle(manager);

    EXPECT_EQ(env.gsettingsGet(kProxy, "mode"), "'manual'");
    EXPECT_EQ(env.gsettingsGet(kHttp, "host"), "'127.0.0.1'");
    EXPECT_EQ(env.gsettingsGet(kHttp, "port"), "7890");
    EXPECT_EQ(env.gsettingsGet("org.gnome.system.proxy.https", "port"), "7890");
    EXPECT_EQ(env.gsettingsGet(kProxy, "ignore-hosts"), R"(['localhost', '*.lan', "it's", 'back\\slash'])");
    EXPECT_EQ(marker.current(), QString("127.0.0.1:7890"));
    // Reads through the class under test as well, so that what it writes and what it recognises as
    // a proxy are checked against each other.
    const auto os = await(gsettings.readOsSystemProxy());
    ASSERT_TRUE(os);
    EXPECT_EQ(*os,
              (OsProxy { true, "127.0.0.1:7890", { { "http", "127.0.0.1:7890" }, { "https", "127.0.0.1:7890" } } }));
    EXPECT_EQ(logs.count("[ProxyManager] initState called, proxy=exists"), 1);
    EXPECT_EQ(logs.count("[ProxyManager] <<< startProxy result: true"), 1);

    // A new port while applied applies again and moves the marker.
    manager.deliver(connected(7891, { "localhost" }));
    settle(manager);
    EXPECT_EQ(env.gsettingsGet(kHttp, "port"), "7891");
    EXPECT_EQ(marker.current(), QString("127.0.0.1:7891"));

    // Disconnecting releases what is still ours.
    manager.deliver(disconnected());
    settle(manager);
    EXPECT_EQ(env.gsettingsGet(kProxy, "mode"), "'none'");
    EXPECT_EQ(marker.current(), std::nullopt);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ProxyManagerDesktop, ReleaseTouchesOnlyAProxyThatIsStillOurs)
{
    const struct {
        const char* name;
        std::optional<QString> marker;
        const char* mode;
        const char* host;
        int port;
        bool stopped;
    } cases[] = {
        { "no marker", std::nullopt, "manual", "127.0.0.1", 7890, false },
        { "ours", "127.0.0.1:7890", "manual", "127.0.0.1", 7890, true },
        { "taken over", "127.0.0.1:7890", "manual", "10.1.2.3", 8080, false },
        { "already off", "127.0.0.1:7890", "none", "127.0.0.1", 7890, false },
        { "a longer port than the marked one", "127.0.0.1:789", "manual", "127.0.0.1", 7890, false },
        // The user's own choice, even with our address still in the fields
        // it does not use.
        { "automatic", "127.0.0.1:7890", "auto", "127.0.0.1", 7890, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        setOsProxy(c.mode, c.host, c.port);
        // The marker store is shared by the rows, so a row without a marker clears it instead of
        // relying on what the row before left.
        if (c.marker)
            store.writeString(WindowsSysProxyMarker::kKey, "zuvi", *c.marker);
        else
            marker.clear();

        // A fresh manager for each row: a manager takes no step for a state equal to the last one,
        // and the rows all deliver the same state.
        ProxyManager manager(services(&gsettings));
        manager.deliver(disconnected()); // the first delivery at start
        settle(manager);

        EXPECT_EQ(env.gsettingsGet(kProxy, "mode"), c.stopped ? "'none'" : QString("'%1'").arg(c.mode));
        EXPECT_EQ(logs.count("[ProxyManager] >>> Calling stopProxy (isStart=false, systemProxy=true)"),
                  c.stopped ? 1 : 0);
        // The marker goes in all rows, also where the proxy is left alone; a stale one could later
        // claim an address that someone else has set since.
        EXPECT_EQ(marker.current(), std::nullopt);
        if (!c.marker) {
            EXPECT_EQ(logs.count("[ProxyManager] 没有本 App 设过系统代理的标记,不动用户的代理设置"), 1);
        }
        if (QString(c.name) == "taken over") {
            EXPECT_EQ(logs.count("[ProxyManager] 系统代理已被别的程序改成 "), 1) << logs.lines.join("\n").toStdString();
        }
    }
}

TEST_F(ProxyManagerDesktop, ASocksProxyAddedBesideOursOutlivesTheRelease)
{
    ProxyManager manager(services(&gsettings));
    manager.deliver(connected(7890));
    settle(manager);
    ASSERT_EQ(env.gsettingsGet(kProxy, "mode"), "'manual'");
    // The host is the same as ours and only the port differs, so the release has to tell the two
    // apart by more than the host.
    ASSERT_TRUE(env.gsettingsSet(kProxy + ".socks", "host", "'127.0.0.1'"));
    ASSERT_TRUE(env.gsettingsSet(kProxy + ".socks", "port", "1080"));

    manager.deliver(disconnected());
    settle(manager);
    // Only our servers are out; the user's SOCKS proxy stays in force.
    EXPECT_EQ(env.gsettingsGet(kProxy, "mode"), "'manual'");
    // An empty host takes a server out of use while the mode stays manual, which the SOCKS entry
    // needs to remain in force.
    EXPECT_EQ(env.gsettingsGet(kHttp, "host"), "''");
    EXPECT_EQ(env.gsettingsGet(kProxy + ".https", "host"), "''");
    EXPECT_EQ(env.gsettingsGet(kProxy + ".socks", "host"), "'127.0.0.1'");
    EXPECT_EQ(env.gsettingsGet(kProxy + ".socks", "port"), "1080");
    EXPECT_EQ(marker.current(), std::nullopt);
    const auto os = await(gsettings.readOsSystemProxy());
    ASSERT_TRUE(os);
    // With the http and https hosts emptied, the reader must skip those two and list the remaining
    // server alone.
    EXPECT_EQ(os->entries, (QList<OsProxyEntry> { { "socks", "127.0.0.1:1080" } }));
}

/// A platform whose answers the test releases one by one.
class GatedPlatform : public ProxyPlatform {
public:
    // The calls in the order they came. A start leaves two entries, one on entry and one when it
    // gets past the gate, so a test can see an apply that is still under way.
    QStringList calls;
    // What startProxy answers: true for applied, false for refused, nullopt for no answer at all.
    std::optional<bool> startAnswer = true;
    // While null, a start runs through without waiting. Otherwise it is held until the test
    // completes the gate; the value given there is ignored, as startAnswer decides the result.
    std::shared_ptr<Completer<bool>> gate;
    std::optional<OsProxy> os;

    QCoro::Task<std::optional<bool>> startProxy(int port, QStringList bypass) override
    {
        // With an empty bypass list the entry ends in a space, as in "start 7890 ", and the
        // expectations below spell it that way.
        calls.append(QString("start %1 %2").arg(port).arg(bypass.join(',')));
        if (gate)
            co_await gate->future();
        calls.append("start done");
        co_return startAnswer;
    }
    QCoro::Task<std::optional<bool>> stopProxy() override
    {
        calls.append("stop");
        co_return true;
    }
    QCoro::Task<std::optional<OsProxy>> readOsSystemProxy() override { co_return os; }
};

TEST_F(ProxyManagerDesktop, StepsRunOneAtATimeAndNothingAfterDrain)
{
    // Declared before the manager, which keeps a pointer to it, so that it is destroyed after the
    // manager.
    GatedPlatform platform;
    platform.gate = Completer<bool>::create();
    ProxyManager manager(services(&platform));
    manager.deliver(connected(7890));
    manager.deliver(connected(7890)); // equal: no step
    manager.deliver(disconnected());
    // Gives a wrongly started release time to show up; there is no event to wait for when nothing
    // is expected to happen.
    spin(50ms);
    EXPECT_EQ(platform.calls, QStringList { "start 7890 " }) << "the release waits for the apply";

    auto drained = std::make_shared<bool>(false);
    // The manager and the flag are parameters rather than captures, because parameters live in the
    // coroutine's own frame across its suspension. The shared flag also stays valid if the test
    // returns early while the drain is still waiting.
    auto drain = [](ProxyManager& m, std::shared_ptr<bool> flag) -> QCoro::Task<> {
        co_await m.drainForExit();
        *flag = true;
    };
    // Detached so that the test can go on and open the gate; awaiting the drain here would block
    // on a step that nobody releases.
    detachTask(drain(manager, drained));
    // Arrives after the drain has begun and must never reach the platform: no "start 7777" may
    // appear in the calls.
    manager.deliver(connected(7777));
    spin(50ms);
    EXPECT_FALSE(*drained) << "the running step is waited for";
    platform.gate->complete(true);
    ASSERT_TRUE(waitUntil([&] { return *drained; }));
    EXPECT_EQ(platform.calls, (QStringList { "start 7890 ", "start done" })) << "queued steps do nothing once draining";
    // The apply that was already running is allowed to finish and leaves its marker. The queued
    // release did nothing, so the proxy and the marker still agree.
    EXPECT_EQ(marker.current(), QString("127.0.0.1:7890"));

    manager.deliver(disconnected());
    settle(manager);
    // The drain is final: a delivery after it brings the manager back to idle without a third
    // call.
    EXPECT_EQ(platform.calls.size(), 2);
}

TEST_F(ProxyManagerDesktop, FailedApplyNotifiesAndKeepsTheMarker)
{
    LogCapture logs;
    // A port that no apply here uses, so that both clearing the marker and overwriting it would
    // show.
    store.writeString(WindowsSysProxyMarker::kKey, "zuvi", "127.0.0.1:1111");
    // Two kinds of failure, a refusal and no answer. Together with the missing platform below they
    // make three errors, one logged as false and two as null.
    for (const std::optional<bool> answer : { std::optional(false), std::optional<bool>() }) {
        GatedPlatform platform;
        platform.startAnswer = answer;
        ProxyManager manager(services(&platform));
        manager.deliver(connected(7890));
        settle(manager);
    }
    // Without a platform an apply fails like one that got no answer, and the user is told in the
    // same way.
    ProxyManager absent(services(nullptr));
    absent.deliver(connected(7890));
    settle(absent);

    EXPECT_EQ(errors.size(), 3);
    EXPECT_EQ(errors.value(0), appLocalizations().text("systemProxyApplyFailed"));
    EXPECT_EQ(issues, QStringList(3, "sysproxy_apply_failed/linux"));
    EXPECT_EQ(marker.current(), QString("127.0.0.1:1111"));
    EXPECT_EQ(logs.count("[ProxyManager] startProxy 失败(result=false),系统代理未生效"), 1);
    EXPECT_EQ(logs.count("[ProxyManager] startProxy 失败(result=null),系统代理未生效"), 2);
}

TEST_F(ProxyManagerDesktop, StepErrorIsLoggedAndTheNextStepRuns)
{
    class Failing : public GatedPlatform {
        QCoro::Task<std::optional<OsProxy>> readOsSystemProxy() override
        {
            throw std::runtime_error("probe broke");
            // Never reached, but it makes the function a coroutine. The exception is then kept in
            // the task and raised where the manager awaits it, not at the call itself.
            co_return std::nullopt;
        }
    } platform;
    LogCapture logs;
    // Without a marker a release has no address to compare with the desktop; with one it goes on
    // to the read that throws.
    marker.set(7890);
    ProxyManager manager(services(&platform));
    manager.deliver(disconnected());
    manager.deliver(connected(7890));
    settle(manager);
    EXPECT_EQ(logs.count("[ProxyManager] _updateProxy error: probe broke"), 1);
    // There is no "stop" here: a release that could not read the desktop setting leaves it alone,
    // and the apply queued behind it still runs.
    EXPECT_EQ(platform.calls, (QStringList { "start 7890 ", "start done" }));
}

// Carries the store's path to the child and also tells it apart from an ordinary run: without the
// variable the child test skips itself.
const char* kApplyChildStoreEnv = "KESTIVO_TEST_APPLY_CHILD_STORE";

// Runs only as the child of AKilledApplyLeavesNoProxyThatIsNotSwitchedOff:
// connects with the system proxy on and is killed somewhere in the apply.
TEST(ProxyApplyChild, DISABLED_ApplyUntilKilled)
{
    const QString storePath = qEnvironmentVariable(kApplyChildStoreEnv);
    if (storePath.isEmpty())
        GTEST_SKIP() << "only run as the child of ProxyManagerDesktop.AKilledApplyLeavesNoProxyThatIsNotSwitchedOff";
    // The same file as the parent's store, so the marker written here survives the kill and can be
    // read by the parent.
    IniRegistry store(storePath);
    GsettingsProxy gsettings;
    ProxyManager manager({ &gsettings, WindowsSysProxyMarker(&store, "/usr/bin/zuvi"), [](const QString&) {},
                           [](const QString&, const QString&) {}, nullptr });
    std::fputs("apply-begin\n", stdout);
    // Output to a pipe is buffered, so without the flush the parent would wait for the line until
    // the child ended, and a kill would lose it.
    std::fflush(stdout);
    manager.deliver(connected(7890));
    // A timeout returns from the test before "apply-end" is printed, which the parent sees as a
    // line that never came.
    ASSERT_TRUE(waitUntil([&] { return manager.isIdle(); }, 30s));
    std::fputs("apply-end\n", stdout);
    std::fflush(stdout);
}

/// Whether a process of the group has not ended yet (ended ones may linger
/// unreaped).
bool groupRunning(qint64 group)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        // Some directories of /proc are not processes and have no such file, and a process may end
        // between the listing and this open. Neither counts as running.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid pgrp ...": the name may hold anything, so
        // the fields are read after its last ")".
        const QByteArray text = stat.readAll();
        // With "42 (a) b) S 1 40" the text after the last ")" gives the fields S, 1 and 40: the
        // state at index 0 and the group at index 2. Without simplified() the leading space would
        // yield an empty first field and shift them all.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 1).simplified().split(' ');
        if (fields.size() > 2 && fields[2].toLongLong() == group && fields[0] != "Z" && fields[0] != "X")
            return true;
    }
    return false;
}

/// This program again, running the apply above in a process group of its
/// own, so that the tools it still has running when it is killed can be
/// waited for. It never outlives the test.
class ApplyChild {
public:
    explicit ApplyChild(const QString& storePath)
    {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kApplyChildStoreEnv), storePath);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Runs in the child between fork and exec, where little more than plain system calls is
        // allowed. setpgid makes the child the leader of a new group, so the group's number equals
        // its process id. The death signal ends the child if the test program goes away first.
        m_process.setChildProcessModifier([] {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
        m_process.start(
            QCoreApplication::applicationFilePath(),
            { "--gtest_also_run_disabled_tests", "--gtest_filter=ProxyApplyChild.DISABLED_ApplyUntilKilled" });
    }
    ~ApplyChild()
    {
        // Also reached when an assertion makes the test return early, so no child is left running
        // against the settings of a later round.
        m_process.kill();
        m_process.waitForFinished(30000);
    }
    ApplyChild(const ApplyChild&) = delete;
    ApplyChild& operator=(const ApplyChild&) = delete;

    /// false: the child ended, or took too long, without printing it.
    bool waitForLine(const QByteArray& line)
    {
        // One deadline for the whole wait, however many reads it takes.
        const QDeadlineTimer deadline(30s);
        while (!m_output.contains(line) && m_process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            m_process.waitForReadyRead(int(deadline.remainingTime()));
            m_output += m_process.readAll();
        }
        // Picks up what arrived just before the child ended, when the loop may already have
        // stopped. The output adds up over calls, so a line that came along with an earlier one is
        // still found.
        m_output += m_process.readAll();
        return m_output.contains(line);
    }
    /// Kills the child and waits until the tools it started have ended too.
    bool killAndSettle()
    {
        // Read before the kill because QProcess reports 0 once the process has ended. With 0 there
        // is no group to look for, and the wait below is left out.
        const qint64 group = m_process.processId();
        // Hits the child alone and not its group, so a tool that is just writing a setting
        // finishes its work.
        m_process.kill();
        // waitForFinished also returns false for a process that had ended before the call, hence
        // the second look at the state.
        if (!m_process.waitForFinished(30000) && m_process.state() != QProcess::NotRunning)
            return false;
        return group <= 0 || waitUntil([group] { return !groupRunning(group); }, 30s);
    }
    QByteArray output() const { return m_output; }

private:
    QProcess m_process;
    QByteArray m_output;
};

TEST_F(ProxyManagerDesktop, AKilledApplyLeavesNoProxyThatIsNotSwitchedOff)
{
    // A real process applies and is killed with SIGKILL; the tools it has
    // running finish on their own, as they would after a crash. Then the
    // next start, or the end of the session, looks at what was left: the
    // desktop must end up as it was before the apply.
    const QString storePath = env.path("cfg/registry.ini");
    const QString keyFile = env.path(".config/glib-2.0/settings/keyfile");
    // Reads the settings file directly instead of starting the tool, so the kill can follow
    // closely on the moment the mode is written.
    const auto desktopOn = [&] {
        QFile file(keyFile);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("mode='manual'");
    };

    // One undisturbed apply is timed first; its length sets the range for the random kills. It
    // also proves that a whole apply leaves both the proxy and the marker, without which the
    // rounds would show nothing.
    qint64 applyMicros = 0;
    {
        ApplyChild whole(storePath);
        ASSERT_TRUE(whole.waitForLine("apply-begin")) << whole.output().toStdString();
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(whole.waitForLine("apply-end")) << whole.output().toStdString();
        applyMicros = clock.nsecsElapsed() / 1000;
        ASSERT_EQ(env.gsettingsGet(kProxy, "mode"), "'manual'");
        ASSERT_EQ(marker.current(), QString("127.0.0.1:7890"));
    }

    // Two kills the moment the desktop turns to our port, then 30 at random
    // moments of an apply; the rounds take turns at the two ways back.
    for (int round = 0; round < 32; ++round) {
        setOsProxy("none", "", 0);
        marker.clear();
        // Round 0 comes back through the next start and round 1 through the session end, so both
        // ways meet the moment of the switch.
        const bool atSwitch = round < 2;
        // The upper bound is exclusive, so adding 1 allows delays from 0 up to the full measured
        // time. The -1 is not used as a delay.
        const qint64 delay = atSwitch ? -1 : QRandomGenerator::global()->bounded(applyMicros + 1);
        ApplyChild child(storePath);
        ASSERT_TRUE(child.waitForLine("apply-begin")) << child.output().toStdString();
        if (atSwitch) {
            const QDeadlineTimer deadline(30s);
            while (!desktopOn() && !deadline.hasExpired())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
        }
        // The recovery must not begin while a tool of the child still runs, or a late write could
        // turn the proxy on after the recovery had already looked.
        ASSERT_TRUE(child.killAndSettle());

        // Taken before the recovery changes anything, so that a failed round can report what the
        // kill left behind.
        const QString leftMode = env.gsettingsGet(kProxy, "mode");
        const QString leftMarker = marker.current().value_or("none");
        const bool byNextStart = round % 2 == 0;
        if (byNextStart) {
            ProxyManager next(services(&gsettings));
            next.deliver(disconnected());
            settle(next);
        } else {
            // The session end works directly on the platform and the marker, with no manager and
            // no state delivered.
            await(restoreSystemProxyAtSessionEnd(gsettings, marker));
        }
        const std::string trace
            = QString("round %1: killed %2 (an apply takes %3 us), left mode %4 and marker %5, then %6")
                  .arg(round)
                  .arg(atSwitch ? QString("as the desktop turned on") : QString("%1 us into the apply").arg(delay))
                  .arg(applyMicros)
                  .arg(leftMode, leftMarker, byNextStart ? QString("the next start") : QString("the session end"))
                  .toStdString();
        EXPECT_EQ(env.gsettingsGet(kProxy, "mode"), "'none'") << trace;
        EXPECT_EQ(marker.current(), std::nullopt) << trace;
    }
}

TEST(GsettingsProxy, NoGsettingsMeansNotApplied)
{
    ScopedDesktopEnv env;
    const QByteArray path = qgetenv("PATH");
    // The private directory becomes the whole search path, so the gsettings program cannot be
    // found.
    qputenv("PATH", env.path().toUtf8());
    GsettingsProxy gsettings;
    const auto started = await(gsettings.startProxy(7890, {}));
    const auto os = await(gsettings.readOsSystemProxy());
    // Put back before the checks, so that the tests that follow in this process find their tools
    // again.
    qputenv("PATH", path);
    EXPECT_EQ(started, false);
    // No answer is not the same as "no proxy": the caller must be able to tell that the setting
    // could not be read.
    EXPECT_EQ(os, std::nullopt);
}

TEST(GsettingsProxy, ASettingThatDoesNotStickIsNotApplied)
{
    // Without a settings store the tool keeps values in its own memory,
    // accepts every change and exits with success.
    ScopedDesktopEnv env;
    const QByteArray backend = qgetenv("GSETTINGS_BACKEND");
    qputenv("GSETTINGS_BACKEND", "memory");
    GsettingsProxy gsettings;
    // The tool's exit code cannot reveal the loss, since each run starts with an empty memory; the
    // values have to be read back to notice it.
    const auto started = await(gsettings.startProxy(7890, {}));
    qputenv("GSETTINGS_BACKEND", backend);
    EXPECT_EQ(started, false);
}

} // namespace

TEST(GsettingsProxy, AHugeBypassListStillAppliesTheProxy)
{
    // One program argument holds at most 128 KiB: a bypass list longer than
    // that kept the tool from starting, and the desktop proxy from applying.
    ScopedDesktopEnv env;
    GsettingsProxy gsettings;
    QStringList many;
    // In the list an entry takes its name plus four characters for quotes, comma and space, 21 to
    // 24 bytes for names with one to four digits. All 10,000 come to about 239,000 bytes, well
    // over the limit of 131,072.
    for (int i = 0; i < 10'000; ++i)
        many.append(QStringLiteral("host%1.example.com").arg(i));
    EXPECT_EQ(await(gsettings.startProxy(7890, many)), true);
    const QString hosts = env.gsettingsGet(kProxy, "ignore-hosts");
    EXPECT_TRUE(hosts.startsWith("['host0.example.com', 'host1.example.com', ")) << hosts.left(80).toStdString();
    // The list is cut at its end, so the first entries survive and the last one is the surest to
    // be missing.
    EXPECT_FALSE(hosts.contains("'host9999.example.com'")) << "the entries that do not fit are left out";
    EXPECT_EQ(env.gsettingsGet(kProxy, "mode"), "'manual'");

    // Entries are values, line breaks and all.
    EXPECT_EQ(await(gsettings.startProxy(7890, { "a.example\nb.example", "c" })), true);
    // In the raw string \n is a backslash and an n, which is how gsettings prints a line break.
    // Two entries are expected, not three: the break must not split the first.
    EXPECT_EQ(env.gsettingsGet(kProxy, "ignore-hosts"), R"(['a.example\nb.example', 'c'])");
}
