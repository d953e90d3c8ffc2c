// How the core runtime reacts to a core that goes away: the handler's replay
// onto a relaunched core and its listener switch around it, the helper
// launcher's health watch and stop, and the relaunch count's healthy reset.

#include "common/loopback_listeners.h"
#include "core/mihomo/core_error.h"
#include "core/mihomo/desktop_helper_launcher.h"
#include "core_handler_fixture.h"
#include "support/async_test.h"
#include "support/child_process.h"
#include "support/helper_process.h"
#include "support/log_capture.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

namespace kestivo {
namespace {

using test::CoreHandlerUnderTest;
using test::CoreRuntimeFixture;
using test::paramsOf;
using namespace std::chrono_literals;

// Blocks until the core answers. A null controller gives nullopt, so polls may call this while a
// relaunch has none to offer.
std::optional<Json> configsOf(const std::shared_ptr<MihomoController>& controller)
{
    if (!controller)
        return std::nullopt;
    return test::await(controller->getConfigs());
}

// nullopt means no answer or no boolean under tun.enable. Comparing it with true or false fails
// either way, so a silent core counts as neither on nor off.
std::optional<bool> tunOf(const std::shared_ptr<MihomoController>& controller)
{
    const auto configs = configsOf(controller);
    if (!configs || !configs->contains("tun") || !(*configs)["tun"].contains("enable")
        || !(*configs)["tun"]["enable"].is_boolean())
        return std::nullopt;
    return (*configs)["tun"]["enable"].get<bool>();
}

// Gives nullopt both for a group that is not listed and for one without a current member.
std::optional<QString> nowOf(CoreHandlerUnderTest& h, const char* group)
{
    const auto found = getGroup(test::await(h.core->getProxiesGroups()), QString::fromLatin1(group));
    return found ? found->now : std::nullopt;
}

/// Kills the one serving core as a crash would end it and waits until the
/// service runs a new one.
bool crashAndAwaitRelaunch(CoreHandlerUnderTest& h, const std::shared_ptr<CoreService>& service)
{
    const auto before = h.fixture.servingProcesses();
    // With no process or several, the pid to kill and to compare with later would be ambiguous, so
    // nothing is killed.
    if (before.size() != 1)
        return false;
    ::kill(pid_t(before.first()), SIGKILL);
    return test::waitUntil(
        [&] {
            const auto now = h.fixture.servingProcesses();
            // The state can still read running just after the kill, before the exit is noticed.
            // Only a different pid proves the replacement.
            return service->state() == MihomoState::running && now.size() == 1 && now.first() != before.first();
        },
        15s);
}

// The profile asks for TUN, but a setup made while disconnected runs with it off; startListener
// switches it on.
Json tunProfile()
{
    Json config = CoreRuntimeFixture::profile();
    config["tun"] = { { "enable", true }, { "stack", "system" } };
    return config;
}

// Kills a listening core, changes mode and IPv6 while it is down, and expects the relaunched one
// to end up with those changes, the user's pick and a usable GLOBAL member.
TEST(CoreReactions, ARelaunchedCoreGetsModeIpv6SelectionsAndTheGlobalSeedBack)
{
    CoreHandlerUnderTest h;
    // Room to change settings between the crash and the relaunch.
    h.handler().options().service.relaunchUnit = 1500ms;
    ASSERT_EQ(test::await(h.core->setupConfig(paramsOf(CoreRuntimeFixture::profile()))), std::nullopt);
    ASSERT_TRUE(test::await(h.core->startListener()));
    const auto service = h.handler().coreService();
    // Kept for comparison: a relaunch gives the same service a new controller, so a different
    // pointer tells the new core from the old.
    const auto first = service->controller();
    const auto pid = h.fixture.servingProcesses();
    ASSERT_EQ(pid.size(), 1);
    ::kill(pid_t(pid.first()), SIGKILL);
    // The change has to wait until the service has noticed the death; earlier, updateConfig would
    // still find a core it takes for running.
    ASSERT_TRUE(test::waitUntil([&] { return service->state() == MihomoState::crashed; }));

    // Without a core these are only remembered; the relaunched core starts
    // from the setup's document (rule mode, no IPv6, first member picked).
    UpdateParams change;
    change.mode = Mode::global;
    change.ipv6 = true;
    EXPECT_EQ(test::await(h.core->updateConfig(change)), std::nullopt);
    // Had the core come back already, the change could have reached it as an ordinary patch and
    // the test would say nothing about the replay.
    ASSERT_NE(service->state(), MihomoState::running) << "the relaunch came before the change";

    // Polls for all the effects together, because a core that already answers need not have
    // received every replayed setting yet.
    const auto restored = [&] {
        if (service->state() != MihomoState::running || service->controller() == first)
            return false;
        const auto configs = configsOf(service->controller());
        const auto global = nowOf(h, "GLOBAL");
        // GLOBAL must have a value here. The EXPECT_NE on it further down would also pass for a
        // missing group, since nullopt differs from any name.
        return configs && (*configs)["mode"] == "global" && (*configs)["ipv6"] == true
            && nowOf(h, "Proxy") == QStringLiteral("B") && global && *global != QStringLiteral("DIRECT")
            && *global != QStringLiteral("REJECT");
    };
    EXPECT_TRUE(test::waitUntil(restored, 20s));
    // Read again outside the poll, so that after a time-out the separate checks show which setting
    // did not come back.
    const auto configs = configsOf(service->controller());
    ASSERT_TRUE(configs);
    EXPECT_EQ((*configs)["mode"], "global");
    EXPECT_EQ((*configs)["ipv6"], true);
    EXPECT_EQ(nowOf(h, "Proxy"), QStringLiteral("B"));
    EXPECT_NE(nowOf(h, "GLOBAL"), QStringLiteral("DIRECT"));
    EXPECT_EQ(h.handler().coreService(), service); // no new setup
    EXPECT_TRUE(h.handler().listening());
}

// Covers a disconnect that falls between the relaunched core reading its document and the service
// calling it running. The file is then too late for that core, so TUN has to be switched off in it
// afterwards.
TEST(CoreReactions, ACoreBackWithTunAfterTheUserDisconnectedHasTunSwitchedOff)
{
    CoreHandlerUnderTest h;
    h.fixture.setBehaviours({ { "tunComesUp", true } });
    ASSERT_EQ(test::await(h.core->setupConfig(paramsOf(tunProfile()))), std::nullopt);
    ASSERT_TRUE(test::await(h.core->startListener()));
    const auto service = h.handler().coreService();
    ASSERT_EQ(tunOf(service->controller()), true);

    // The relaunched core reads its document (TUN on, the user still
    // connected) and then answers its readiness probes late: the user
    // disconnects in between.
    h.fixture.setBehaviours({ { "tunComesUp", true }, { "versionDelayMs", 800 } });
    const auto first = service->controller();
    const auto pid = h.fixture.servingProcesses();
    ASSERT_EQ(pid.size(), 1);
    ::kill(pid_t(pid.first()), SIGKILL);
    // Only the version answer is delayed, so the new core's configuration can be read before it
    // counts as ready. Seeing TUN on there proves it loaded the old document; stopping the
    // listener earlier could let it read the file with TUN already off.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto controller = service->controller();
            return controller != first && tunOf(controller) == true;
        },
        15s));
    test::LogCapture log;
    EXPECT_TRUE(test::await(h.core->stopListener()));
    ASSERT_NE(service->state(), MihomoState::running) << "the core answered before the disconnect";
    // No core to patch: only the file is switched.
    EXPECT_EQ(h.fixture.runningConfig()["tun"]["enable"], false);
    EXPECT_EQ(h.handler().coreService(), service);

    // The checks after this do not wait, so they rely on the line being logged once TUN is off in
    // the core.
    EXPECT_TRUE(test::waitUntil(
        [&] { return log.count(QStringLiteral("[core] 自愈后核带着 TUN 起来但界面已断开 → 已关 TUN")) == 1; }, 15s));
    EXPECT_EQ(service->state(), MihomoState::running);
    EXPECT_EQ(tunOf(service->controller()), false);
    EXPECT_EQ(h.fixture.runningConfig()["tun"]["enable"], false);
    EXPECT_FALSE(h.handler().listening());
}

TEST(CoreReactions, TheListenerSwitchReloadsForTunOnceAndNeedsARunningCore)
{
    CoreHandlerUnderTest h;
    // Before any setup there is no core: starting fails and leaves the handler not listening,
    // while stopping succeeds because there is nothing to stop.
    EXPECT_FALSE(test::await(h.core->startListener()));
    EXPECT_FALSE(h.handler().listening());
    EXPECT_TRUE(test::await(h.core->stopListener()));

    h.fixture.setBehaviours({ { "tunComesUp", true } });
    ASSERT_EQ(test::await(h.core->setupConfig(paramsOf(tunProfile()))), std::nullopt);
    const auto controller = h.handler().coreService()->controller();
    EXPECT_EQ(tunOf(controller), false); // set up while disconnected
    ASSERT_TRUE(test::await(h.core->startListener()));
    EXPECT_EQ(tunOf(controller), true);

    // A reload would rebuild the groups and put the user's pick back.
    ASSERT_TRUE(test::await(controller->changeProxy("Proxy", "A")));
    // paramsOf picks "B" and the controller was just moved to "A" behind the handler's back, so
    // "A" still being there shows that the second start made no reload.
    EXPECT_TRUE(test::await(h.core->startListener()));
    EXPECT_EQ(nowOf(h, "Proxy"), QStringLiteral("A"));
    EXPECT_EQ(tunOf(controller), true);
    EXPECT_TRUE(h.handler().listening());
}

// Follows the count through 1, 2, 0 and 1: two crashes in quick succession add up, a healthy
// period clears them, and the next crash counts as the first.
TEST(CoreSupervision, TheRelaunchCountStartsAfreshOnlyAfterAHealthyPeriod)
{
    CoreHandlerUnderTest h;
    // The relaunch unit is kept far below the healthy period, so the second crash lands before the
    // count can be cleared.
    h.handler().options().service.relaunchUnit = 100ms;
    h.handler().options().service.healthyReset = 1500ms;
    ASSERT_EQ(test::await(h.core->setupConfig(paramsOf(CoreRuntimeFixture::profile()))), std::nullopt);
    const auto service = h.handler().coreService();

    ASSERT_TRUE(crashAndAwaitRelaunch(h, service));
    EXPECT_EQ(service->restartCount(), 1);
    // At once again: the healthy period had no time to pass.
    ASSERT_TRUE(crashAndAwaitRelaunch(h, service));
    EXPECT_EQ(service->restartCount(), 2);
    EXPECT_TRUE(test::waitUntil([&] { return service->restartCount() == 0; }, 10s));
    ASSERT_TRUE(crashAndAwaitRelaunch(h, service));
    // Without the reset this would be 3.
    EXPECT_EQ(service->restartCount(), 1);
}

/// The real helper serving the stand-in core, and one launcher of its own.
struct HelperLaunch {
    // Declared first and so destroyed last: the helper is still there when the destructor stops
    // the launcher through it.
    test::HelperProcess helperProcess { CoreRuntimeFixture::standInCore() };
    HelperClient client;
    std::shared_ptr<MihomoController> controller;
    std::shared_ptr<DesktopHelperLauncher> launcher;
    // The states in the order the launcher announced them, so tests can check that none is
    // missing, repeated or late.
    QList<MihomoState> published;

    // Prepares everything but launches no core; the test does that with launcher->start(). False
    // means that the helper did not start or a file could not be opened, and launcher is then
    // still null.
    bool start(DesktopHelperLauncher::Timing timing, const Json& behaviours = Json::object(), quint16 port = 0)
    {
        if (!helperProcess.start({}, { { "TOKEN", QString() } }))
            return false;
        client.setPort(helperProcess.port());
        client.setHomeDir(helperProcess.home());
        client.setCorePath(helperProcess.corePath());
        // Port 0 asks for a free one. A test that needs a particular port, such as one already
        // taken, passes it. The core's document and the controller must get the same port and
        // secret, or the probes would not reach or not be accepted by the core.
        if (port == 0)
            port = test::freePort();
        Json config = CoreRuntimeFixture::profile();
        config["external-controller"] = "127.0.0.1:" + std::to_string(port);
        config["secret"] = "s3cret";
        QFile file(helperProcess.config());
        QFile behavioursFile(helperProcess.home() + "/zuvicore-behaviours.json");
        if (!file.open(QIODevice::WriteOnly) || !behavioursFile.open(QIODevice::WriteOnly))
            return false;
        // Both files are flushed and closed when the function returns, before a test can launch
        // the core that reads them.
        file.write(QByteArray::fromStdString(config.dump()));
        behavioursFile.write(QByteArray::fromStdString(behaviours.dump()));
        MihomoController::Options options;
        options.secret = QStringLiteral("s3cret");
        controller = std::make_shared<MihomoController>(QStringLiteral("127.0.0.1"), port, std::nullopt, options);
        launcher = makeSharedQObject<DesktopHelperLauncher>(controller, helperProcess.home(), &client, timing);
        // The slot holds this, so the struct must stay where it is while the launcher lives.
        QObject::connect(launcher.get(), &CoreLauncher::stateChanged,
                         [this](MihomoState state) { published.append(state); });
        return true;
    }
    QList<qint64> cores() const { return CoreRuntimeFixture::processesOf(helperProcess.corePath()); }
    ~HelperLaunch()
    {
        // A test that failed between freezing and thawing leaves a stopped core, which could not
        // react to a polite request to end. Waking a running one changes nothing.
        for (const qint64 pid : cores())
            ::kill(pid_t(pid), SIGCONT);
        if (launcher)
            test::await(launcher->stop());
    }
};

// The task runs up to its first suspension as soon as it is called, so a test can act while the
// start is pending. result must outlive the task.
QCoro::Task<> into(QCoro::Task<bool> task, std::optional<bool>* result)
{
    *result = co_await std::move(task);
}

TEST(HelperLauncherWatch, TwoMissedProbesKeepTheCoreAndThreeMarkItCrashed)
{
    HelperLaunch h;
    DesktopHelperLauncher::Timing timing;
    // Each probe of a frozen core waits out its 1 s receive time-out; the
    // pause leaves time to thaw it before the third.
    timing.healthInterval = 1500ms;
    ASSERT_TRUE(h.start(timing));
    ASSERT_TRUE(test::await(h.launcher->start(h.helperProcess.config()))) << h.launcher->lastError()->toStdString();
    const auto cores = h.cores();
    ASSERT_EQ(cores.size(), 1);
    const auto core = pid_t(cores.first());

    ::kill(core, SIGSTOP);
    // Two misses are not enough: the state stays running, and one answered probe after the thaw
    // sets the count back to 0. Misses therefore count only in a row.
    ASSERT_TRUE(test::waitUntil([&] { return h.launcher->missedProbes() == 2; }, 15s));
    ::kill(core, SIGCONT);
    EXPECT_TRUE(test::waitUntil([&] { return h.launcher->missedProbes() == 0; }, 10s));
    EXPECT_EQ(h.launcher->state(), MihomoState::running);

    ::kill(core, SIGSTOP);
    // The frozen process still exists, so it is the missing answers, not an exit, that make the
    // launcher report a crash.
    EXPECT_TRUE(test::waitUntil([&] { return h.launcher->state() == MihomoState::crashed; }, 20s));
    EXPECT_EQ(h.launcher->lastError(), QStringLiteral("helper 起的内核已退出(连续 3 次探活失败)"));
    // The first freeze leaves no trace here: no crashed in between and no second running.
    EXPECT_EQ(h.published, (QList<MihomoState> { MihomoState::starting, MihomoState::running, MihomoState::crashed }));
}

TEST(HelperLauncherWatch, AStopDuringTheReadinessWaitStopsTheCoreAndEndsThePublishing)
{
    HelperLaunch h;
    ASSERT_TRUE(h.start({}, { { "versionDelayMs", 30000 } }));
    std::optional<bool> started;
    auto starting = into(h.launcher->start(h.helperProcess.config()), &started);
    // Waits for a first probe attempt as well as the process, so that the stop falls inside the
    // readiness wait and not before it.
    ASSERT_TRUE(test::waitUntil([&] {
        return !h.cores().isEmpty() && h.launcher->diagnosticTags().value("core_probe_attempts") != QStringLiteral("0");
    }));
    test::await(h.launcher->stop());
    EXPECT_TRUE(test::waitUntil([&] { return h.cores().isEmpty(); }));
    // The pending start has to end too, with false, well before the 30 s version delay is over.
    ASSERT_TRUE(test::waitUntil([&] { return started.has_value(); }, 15s));
    EXPECT_FALSE(*started);
    // Neither running nor crashed may appear, although a start was under way when the stop came.
    EXPECT_EQ(h.published, (QList<MihomoState> { MihomoState::starting, MihomoState::stopping, MihomoState::stopped }));
}

TEST(HelperLauncherWatch, NeverSendsTheSecretToAnotherUsersListenerOnTheControllerPort)
{
    // An ordinary user holds the controller port before the helper's core
    // can bind it.
    const quint16 port = test::freePort();
    QProcess squatter;
    test::endWithTestProgram(squatter);
    // setpriv changes to uid 65534 before the socket is opened, so the listener belongs to that
    // user. This needs the right to change uids; without it nothing listens and the wait below
    // fails.
    squatter.start(QStringLiteral("setpriv"),
                   { "--reuid=65534", "--regid=65534", "--clear-groups", "systemd-socket-activate", "-l",
                     QStringLiteral("127.0.0.1:%1").arg(port), "cat" });
    // The port must be taken before the helper launches its core, or that core could bind it
    // first.
    ASSERT_TRUE(test::waitUntil([&] { return !loopbackListeners(port).isEmpty(); }));

    HelperLaunch h;
    ASSERT_TRUE(h.start({}, Json::object(), port));
    EXPECT_FALSE(test::await(h.launcher->start(h.helperProcess.config())));
    EXPECT_TRUE(h.launcher->lastError().value_or("").contains(QStringLiteral("held by uid 65534")))
        << h.launcher->lastError().value_or("").toStdString();
    // The class is worked out from the error text, so rewording that message can change what
    // callers see.
    EXPECT_EQ(coreErrClass(h.launcher->lastError()), QStringLiteral("port_bind_failed"));
    // No attempt was made at all: the port's owner is checked before the first probe, which would
    // have carried the secret.
    EXPECT_EQ(h.launcher->diagnosticTags().value("core_probe_attempts"), QStringLiteral("0"));
    // The helper's own core must not be left running after the refused start.
    EXPECT_TRUE(test::waitUntil([&] { return h.cores().isEmpty(); }));
    squatter.kill();
    squatter.waitForFinished(3000);
}

} // namespace
} // namespace kestivo
