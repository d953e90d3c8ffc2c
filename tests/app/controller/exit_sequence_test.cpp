// The way out of the client: the exit steps in order, each boxed, the
// desktop's proxy switched off only while it is still ours, and the window
// and tray actions around them. The whole exit runs against the stand-in
// core and gsettings in a private key file.

#include "controller_fixture.h"

#include "app/exit/exit_sequence.h"
#include "desktop/gsettings_proxy.h"
#include "desktop/proxy_manager.h"
#include "desktop/registry.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/state_selectors.h"
#include "support/async_test.h"

#include <QDir>
#include <QHttpServerResponse>
#include <QTcpSocket>

#include <unistd.h>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

// Drives the exit at two levels. ExitSteps assembles an ExitSequence by hand from recording steps
// and either a scripted proxy channel or the gsettings one, so that one step can hang or fail
// while the others are observed. ExitEndToEnd goes through the controller: it connects, feeds the
// proxy state into a ProxyManager, asks for the exit and then looks at the desktop, the core's
// port, the marker and the helper's counter from outside. In both, the marker holds the local
// address put on the desktop, and whether the exit may switch the proxy off turns on it or on the
// port the manager applied.
const QString kProxy = QStringLiteral("org.gnome.system.proxy");
const QString kHttp = QStringLiteral("org.gnome.system.proxy.http");

// The answer is in gsettings' own text form, in which a string keeps its single quotes. Callers
// therefore compare with 'manual' or 'none', quotes included.
QString proxyMode()
{
    return ScopedDesktopEnv::gsettingsGet(kProxy, "mode");
}

/// Points the desktop's proxy at 127.0.0.1:port as another program would.
void setForeignProxy(int port)
{
    ScopedDesktopEnv::gsettingsSet(kProxy, "mode", "'manual'");
    ScopedDesktopEnv::gsettingsSet(kHttp, "host", "'127.0.0.1'");
    // The port goes as bare digits because the schema types this key as an integer, while the two
    // string values above carry their quotes inside the argument.
    ScopedDesktopEnv::gsettingsSet(kHttp, "port", QString::number(port));
}

// A completed TCP handshake is the whole test: nothing is sent. A refused connection, or none
// within 2000 ms, gives false.
bool portAnswers(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    return socket.waitForConnected(2000);
}

/// The desktop's proxy channel with answers the test chooses.
class ScriptedProxy : public ProxyPlatform {
public:
    QCoro::Task<std::optional<bool>> startProxy(int, QStringList) override { co_return true; }
    QCoro::Task<std::optional<bool>> stopProxy() override
    {
        // Counted before the answer is given, so a stop that is answered with false counts as
        // well.
        ++stops;
        co_return stopAnswer;
    }
    QCoro::Task<std::optional<OsProxy>> readOsSystemProxy() override { co_return os; }
    // Left at nullopt, it plays a desktop whose setting could not be read, which is not the same
    // as a proxy that is off (an OsProxy whose first field is false).
    std::optional<OsProxy> os;
    std::optional<bool> stopAnswer = true;
    int stops = 0;
};

class ExitSteps : public ::testing::Test {
protected:
    // Declaration order matters for these three: the registry's path comes from env, and the
    // marker keeps working on the registry whose address it is given.
    ScopedDesktopEnv env;
    IniRegistry registry { env.path(QStringLiteral("cfg/registry.ini")) };
    WindowsSysProxyMarker marker { &registry, QStringLiteral("/usr/bin/zuvi") };
    QStringList order;
    QStringList logLines;

    // Each recording step appends its name to order; the proxy step has no lambda and shows itself
    // only through the channel and the marker. With manager left null, the marker is the one
    // record of what was applied. The lambdas capture the fixture, so a sequence must not outlive
    // it.
    ExitSequence::Steps steps(ProxyPlatform* proxy, ProxyManager* manager = nullptr)
    {
        ExitSequence::Steps s;
        s.savePreferences = [this]() -> QCoro::Task<> {
            order.append("save");
            co_return;
        };
        s.proxyManager = manager;
        s.proxy = proxy;
        // The sequence gets a copy, yet what it clears is seen through the fixture's marker too,
        // because both work on the same registry.
        s.marker = marker;
        s.shutdownCore = [this]() -> QCoro::Task<> {
            order.append("core");
            co_return;
        };
        // Answers false, and the tests still expect "close" after "helper": a helper that did not
        // stop the core must not keep the window open.
        s.stopCoreByHelper = [this]() -> QCoro::Task<bool> {
            order.append("helper");
            co_return false;
        };
        s.closeWindow = [this]() -> QCoro::Task<> {
            order.append("close");
            co_return;
        };
        s.log = [this](const QString& line) { logLines.append(line); };
        return s;
    }
};

TEST_F(ExitSteps, HungSaveGivesWayToTheProxyStepAfterItsBox)
{
    ScriptedProxy proxy;
    proxy.os = OsProxy { true, QStringLiteral("127.0.0.1:7890") };
    marker.set(7890);
    auto s = steps(&proxy);
    // Not completed until the sequence has returned, so the save can be left only through its time
    // box.
    auto never = Completer<bool>::create();
    // A coroutine lambda's captures live in the closure, not in the coroutine's frame. The save is
    // still suspended when run() returns, so the closure has to stay alive until the late
    // completion below; s and sequence both last to the end of the test.
    s.savePreferences = [this, never]() -> QCoro::Task<> {
        order.append("save");
        co_await never->future();
    };
    // Shortens the save's box alone, so the test waits about 300 ms and the other steps keep their
    // own limits.
    s.boxes.save = 300ms;
    ExitSequence sequence(s);
    await(sequence.run());
    EXPECT_EQ(order, (QStringList { "save", "core", "helper", "close" }));
    EXPECT_EQ(proxy.stops, 1);
    EXPECT_EQ(marker.current(), std::nullopt);
    EXPECT_TRUE(logLines.contains("[handleExit] savePreferences 超时/失败: TimeoutException"));
    // The save ends late; what it ends with goes nowhere.
    never->complete(true);
    // Turns the event loop while the fixture is still alive, so that the abandoned save resumes
    // here and not during teardown.
    spin(50ms);
}

TEST_F(ExitSteps, FailedProxyOffKeepsTheMarkerAndStillStopsTheCore)
{
    ScriptedProxy proxy;
    proxy.os = OsProxy { true, QStringLiteral("127.0.0.1:7890") };
    // The channel answers, but with a refusal. That is a failure of the step, unlike a proxy found
    // to be someone else's, where the step succeeds without calling stopProxy().
    proxy.stopAnswer = false;
    marker.set(7890);
    ExitSequence sequence(steps(&proxy));
    await(sequence.run());
    EXPECT_EQ(order, (QStringList { "save", "core", "helper", "close" }));
    EXPECT_EQ(proxy.stops, 1);
    EXPECT_EQ(marker.current(), QStringLiteral("127.0.0.1:7890"));
    EXPECT_TRUE(logLines.contains("[handleExit] stopProxy 失败: the desktop proxy could not be given back"));
}

TEST_F(ExitSteps, OnlyOurOwnProxyIsSwitchedOff)
{
    struct Case {
        const char* name;
        std::optional<int> marked;
        std::optional<OsProxy> os;
        int stops;
    };
    const QList<Case> cases {
        { "ours", 7890, OsProxy { true, "127.0.0.1:7890" }, 1 },
        { "another program's port", 7890, OsProxy { true, "127.0.0.1:3128" }, 0 },
        { "ours among the schemes", 7890, OsProxy { true, "http=127.0.0.1:7890;https=127.0.0.1:7890" }, 1 },
        { "a longer port beginning with ours", 1080, OsProxy { true, "127.0.0.1:10808" }, 0 },
        { "no marker", std::nullopt, OsProxy { true, "127.0.0.1:7890" }, 0 },
        { "already off", 7890, OsProxy { false, "127.0.0.1:7890" }, 0 },
        // Nothing says another program took it over: the marked proxy goes,
        // rather than being left pointing at a core that is about to end.
        { "unreadable", 7890, std::nullopt, 1 },
    };
    for (const Case& c : cases) {
        // A failed EXPECT does not end the loop, so a marker left by one case could otherwise
        // reach the next and spoil "no marker".
        marker.clear();
        if (c.marked)
            marker.set(*c.marked);
        // Fresh for each case, so stops counts from zero.
        ScriptedProxy proxy;
        proxy.os = c.os;
        ExitSequence sequence(steps(&proxy));
        await(sequence.run());
        EXPECT_EQ(proxy.stops, c.stops) << c.name;
        // The marker is released whenever the step did not fail.
        EXPECT_EQ(marker.current(), std::nullopt) << c.name;
    }
}

TEST_F(ExitSteps, ProxyAppliedThisRunIsOursEvenWithoutAMarker)
{
    // The marker store cannot be written: a directory stands where its file
    // would be.
    QDir().mkpath(env.path(QStringLiteral("cfg/blocked.ini")));
    IniRegistry blocked(env.path(QStringLiteral("cfg/blocked.ini")));
    WindowsSysProxyMarker unwritable(&blocked, QStringLiteral("/usr/bin/zuvi"));
    GsettingsProxy gsettings;
    ProxyManager manager(
        { &gsettings, unwritable, [](const QString&) {}, [](const QString&, const QString&) {}, nullptr });
    manager.deliver(ProxyState { true, true, {}, 7890 });
    // Waits for the desktop's own answer as well as for the manager, so the checks below do not
    // look at a half-applied change.
    ASSERT_TRUE(waitUntil([&] { return manager.isIdle() && proxyMode() == QStringLiteral("'manual'"); }, 30s));
    // Proves the premise: nothing was recorded in the store, so the port held by the manager is
    // the only evidence of ownership left.
    ASSERT_EQ(unwritable.current(), std::nullopt);
    ASSERT_EQ(manager.appliedPort(), 7890);

    auto s = steps(&gsettings, &manager);
    // Replaces the fixture's marker, which could be written, with the one that stayed empty; the
    // exit then has to rely on manager.appliedPort().
    s.marker = unwritable;
    ExitSequence sequence(s);
    await(sequence.run());
    EXPECT_EQ(proxyMode(), QStringLiteral("'none'"));
}

TEST_F(ExitSteps, ASettingTheUserMadeWhileConnectedOutlivesDisconnectAndExit)
{
    struct Setting {
        const char* schema;
        const char* key;
        const char* value;
    };
    // Each case is written over the state the manager left, mode 'manual' with port 7890. "SOCKS
    // only" empties the http and https hosts but leaves the mode alone, so the mode still looks
    // like ours while the proxy in force is 1080. In "SOCKS beside ours" the mode has to stay
    // 'manual' even though our own entries go.
    const struct {
        const char* name;
        QList<Setting> settings;
    } cases[] = {
        { "automatic",
          { { "org.gnome.system.proxy", "mode", "'auto'" },
            { "org.gnome.system.proxy", "autoconfig-url", "'http://wpad.example/proxy.pac'" } } },
        { "SOCKS only",
          { { "org.gnome.system.proxy.http", "host", "''" },
            { "org.gnome.system.proxy.https", "host", "''" },
            { "org.gnome.system.proxy.socks", "host", "'127.0.0.1'" },
            { "org.gnome.system.proxy.socks", "port", "1080" } } },
        // Ours go; the SOCKS proxy the user added beside them stays in force.
        { "SOCKS beside ours",
          { { "org.gnome.system.proxy", "mode", "'manual'" },
            { "org.gnome.system.proxy.socks", "host", "'127.0.0.1'" },
            { "org.gnome.system.proxy.socks", "port", "1080" } } },
    };
    GsettingsProxy gsettings;
    for (const auto& c : cases) {
        // The setting can be lost at two moments, when the manager reacts to the disconnect and
        // when the exit runs its proxy step, so each case goes through both.
        for (const bool disconnectFirst : { true, false }) {
            SCOPED_TRACE(std::string(c.name) + (disconnectFirst ? ", disconnected first" : ", exit while connected"));
            // A round may end with the user's mode still in force, such as 'auto'. Starting from
            // 'none' makes the check for 'manual' below prove that this round's manager applied
            // its proxy.
            ASSERT_TRUE(ScopedDesktopEnv::gsettingsSet(kProxy, "mode", "'none'"));
            // New in each round, so that no applied port is carried over from the round before.
            ProxyManager manager(
                { &gsettings, marker, [](const QString&) {}, [](const QString&, const QString&) {}, nullptr });
            manager.deliver(ProxyState { true, true, {}, 7890 });
            ASSERT_TRUE(waitUntil([&] { return manager.isIdle(); }, 30s));
            ASSERT_EQ(proxyMode(), QStringLiteral("'manual'"));
            // Written only after the manager is idle, or its own writes could land on top of the
            // user's.
            for (const Setting& s : c.settings)
                ASSERT_TRUE(ScopedDesktopEnv::gsettingsSet(s.schema, s.key, s.value));

            if (disconnectFirst) {
                // The same state with the first field false: disconnected, with the system proxy
                // still wanted.
                manager.deliver(ProxyState { false, true, {}, 7890 });
                ASSERT_TRUE(waitUntil([&] { return manager.isIdle(); }, 30s));
                // The disconnect alone releases the marker, so the exit that follows finds no
                // claim on the desktop.
                EXPECT_EQ(marker.current(), std::nullopt);
            }
            ExitSequence sequence(steps(&gsettings, &manager));
            await(sequence.run());
            for (const Setting& s : c.settings)
                EXPECT_EQ(ScopedDesktopEnv::gsettingsGet(s.schema, s.key), QString::fromUtf8(s.value))
                    << s.schema << " " << s.key;
            EXPECT_EQ(marker.current(), std::nullopt);
        }
    }
}

class ExitEndToEnd : public ControllerFixture {
protected:
    ExitEndToEnd()
    {
        // The request to stop the core by helper arrives as an HTTP POST, and this count is how
        // the tests see it. The route has to exist before the server listens for the first
        // request.
        helperStand.route("/stop", QHttpServerRequest::Method::Post, [this] {
            ++helperStops;
            return QHttpServerResponse(QHttpServerResponder::StatusCode::Ok);
        });
        // Without a port argument the system picks a free one, and listen() returns it for the
        // helper to use.
        helper.setPort(helperStand.listen(QHostAddress::LocalHost));
        helper.setTrustedListenerOwner(::geteuid());
        // These pointers are to members of this fixture, which are already constructed when the
        // constructor's body runs. They are set before connect() makes the controller.
        desktop.proxyManager = &proxyManager;
        desktop.proxy = &gsettings;
        desktop.marker = marker;
        desktop.helper = &helper;
        desktop.closeWindow = [this]() -> QCoro::Task<> {
            ++closes;
            co_return;
        };
        services.hideWindow = [this]() -> QCoro::Task<> {
            ++hides;
            co_return;
        };
    }

    /// Connected through the stand-in core with the desktop's proxy on it.
    void connect()
    {
        storeProfile(QStringLiteral("1"), profileYaml());
        useFreeMixedPort();
        makeController();
        proxyState = holders->use(proxyStateProvider);
        // Subscribed before init() and updateStatus(true), so the state change that comes with
        // connecting reaches the manager and puts the proxy on the desktop.
        proxyWatch = reactive::watch(
            proxyState, [this](const ProxyState&, const ProxyState& next) { proxyManager.deliver(next); }, true);
        await(controller->init());
        await(controller->updateStatus(true));
        // A failed ASSERT leaves only connect(), which must return void for it to compile; the
        // calling test goes on to its next line.
        ASSERT_TRUE(lifecycle->startTime());
        ASSERT_TRUE(waitUntil([&] { return proxyManager.isIdle() && proxyMode() == QStringLiteral("'manual'"); }, 30s));
        ASSERT_TRUE(marker.current());
        ASSERT_TRUE(portAnswers(mixedPort()));
    }

    IniRegistry registry { env.path(QStringLiteral("cfg/registry.ini")) };
    WindowsSysProxyMarker marker { &registry, QStringLiteral("/usr/bin/zuvi") };
    GsettingsProxy gsettings;
    ProxyManager proxyManager { { &gsettings, marker, [](const QString&) {}, [](const QString&, const QString&) {},
                                  nullptr } };
    // Names whatever type use() returns without calling it; declval stands only inside decltype
    // and is never evaluated.
    decltype(std::declval<HolderContainer&>().use(proxyStateProvider)) proxyState;
    // Declared after proxyManager and so destroyed before it, since the watch's callback delivers
    // into that manager.
    reactive::Subscription proxyWatch;
    QHttpServer helperStand;
    int helperStops = 0;
    int closes = 0;
    int hides = 0;
};

TEST_F(ExitEndToEnd, ExitSavesReleasesStopsAndCloses)
{
    connect();
    // Changes the setting in memory and does not ask for a save, so finding the new value in the
    // store afterwards shows that the exit wrote it.
    holders->get(appSettingProvider).updateState([](const AppSettingProps& props) {
        return props.copyWith([](AppSettingProps& p) { p.minimizeOnExit = false; });
    });
    await(controller->handleExit());

    const auto saved = await(prefs->getConfig());
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->appSetting.minimizeOnExit);
    EXPECT_EQ(proxyMode(), QStringLiteral("'none'"));
    EXPECT_EQ(marker.current(), std::nullopt);
    EXPECT_FALSE(portAnswers(mixedPort()));
    EXPECT_EQ(helperStops, 1);
    EXPECT_EQ(closes, 1);
}

// A second request while the exit runs (a second termination signal, the
// tray's exit) joins the running exit instead of starting another: one
// helper stop, one close, and the second request ends with the first.
TEST_F(ExitEndToEnd, ASecondRequestJoinsTheRunningExit)
{
    connect();
    // A QCoro task starts running when it is called, not when it is awaited, so the first exit is
    // already under way when the second request comes.
    auto first = controller->handleExit();
    auto second = controller->handleExit();
    // The second request is awaited first on purpose: if it returned early instead of joining, the
    // close would not have been counted yet.
    await(std::move(second));
    EXPECT_EQ(closes, 1);
    await(std::move(first));
    EXPECT_EQ(helperStops, 1);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(proxyMode(), QStringLiteral("'none'"));

    // Once out, a late request starts nothing.
    await(controller->handleExit());
    EXPECT_EQ(helperStops, 1);
    EXPECT_EQ(closes, 1);
}

TEST_F(ExitEndToEnd, ForeignProxyStaysOn)
{
    connect();
    // The marker still names our port while the desktop now points at 3128; this mismatch has to
    // keep the exit's hands off the proxy.
    setForeignProxy(3128);
    await(controller->handleExit());
    EXPECT_EQ(proxyMode(), QStringLiteral("'manual'"));
    EXPECT_EQ(ScopedDesktopEnv::gsettingsGet(kHttp, "port"), QStringLiteral("3128"));
    EXPECT_EQ(closes, 1);
}

TEST_F(ExitEndToEnd, CloseRequestHidesOrExits)
{
    connect();
    // A page that must not be left is open: nothing happens.
    controller->backBlock();
    await(controller->handleBackOrExit());
    await(controller->hideWindow());
    EXPECT_EQ(hides, 0);
    EXPECT_EQ(closes, 0);
    controller->unBackBlock();

    // minimizeOnExit (the default): hidden, the core runs on.
    ASSERT_TRUE(global->config().appSetting.minimizeOnExit);
    await(controller->handleBackOrExit());
    EXPECT_EQ(hides, 1);
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(lifecycle->startTime());
    EXPECT_TRUE(portAnswers(mixedPort()));

    holders->get(appSettingProvider).updateState([](const AppSettingProps& props) {
        return props.copyWith([](AppSettingProps& p) { p.minimizeOnExit = false; });
    });
    // The same call as before, now with the setting off: it takes the exit path, and the core's
    // port stops answering.
    await(controller->handleBackOrExit());
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(portAnswers(mixedPort()));
}

TEST_F(ControllerFixture, TogglesAndVisibility)
{
    int shows = 0;
    int hides = 0;
    // Three answers are possible: shown, hidden, or nullopt when the visibility cannot be told.
    std::optional<bool> visible = false;
    QList<TrayState> trays;
    services.showWindow = [&]() -> QCoro::Task<> {
        ++shows;
        co_return;
    };
    services.hideWindow = [&]() -> QCoro::Task<> {
        ++hides;
        co_return;
    };
    desktop.isWindowVisible = [&]() -> QCoro::Task<std::optional<bool>> { co_return visible; };
    desktop.updateTray = [&](const TrayState& state) { trays.append(state); };
    makeController();

    const bool proxyBefore = global->config().networkProps.systemProxy;
    const QStringList bypassBefore = global->config().networkProps.bypassDomain;
    // Compared with the bypass list as well, since the toggle must change one field and leave its
    // neighbours alone.
    controller->updateSystemProxy();
    EXPECT_EQ(global->config().networkProps.systemProxy, !proxyBefore);
    EXPECT_EQ(global->config().networkProps.bypassDomain, bypassBefore);
    controller->updateSystemProxy();
    EXPECT_EQ(global->config().networkProps.systemProxy, proxyBefore);

    const bool launchBefore = global->config().appSetting.autoLaunch;
    controller->updateAutoLaunch();
    EXPECT_EQ(global->config().appSetting.autoLaunch, !launchBefore);
    await(controller->updateTray());
    // One entry, although the toggle ran before: updateAutoLaunch() did not redraw the tray by
    // itself. The ASSERT also keeps last() from being called on an empty list.
    ASSERT_EQ(trays.size(), 1);
    EXPECT_EQ(trays.last().autoLaunch, !launchBefore);

    // Hidden gives a show, shown gives a hide, and unknown gives a hide too, which is why hides
    // ends at 2 and shows stays at 1.
    await(controller->updateVisible());
    EXPECT_EQ(shows, 1);
    visible = true;
    await(controller->updateVisible());
    visible = std::nullopt;
    await(controller->updateVisible());
    EXPECT_EQ(hides, 2);
    EXPECT_EQ(shows, 1);
}

} // namespace
