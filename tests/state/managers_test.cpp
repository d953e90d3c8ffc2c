/*
 * Drives two managers against a fixture's holders and recording controller: holder changes, bus
 * messages or lifecycle calls go in, and the tests count the controller calls, toasts, file lines
 * and service callbacks that come out. Two plain tests check the noise filter and the notification
 * throttle by themselves. A manager takes its service callbacks in the constructor, so a test
 * fills them in first and changes the holders afterwards. Time is either a variable that the test
 * moves or a real wait on the event loop.
 */
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/fixed_list.h"
#include "state/managers/app_state_manager.h"
#include "state/managers/clash_manager.h"
#include "state_fixture.h"
#include "support/async_test.h"
#include "support/manager_services.h"
#include "support/qt_printers.h"

using namespace kestivo;
using namespace std::chrono_literals;

TEST(CoreLogNoise, RulesByTable)
{
    // Each pair holds a payload and whether it counts as noise. Neither a tag nor the word "error"
    // decides alone: "[Provider] loaded" is kept while "[Provider] sub pull error: 404" is noise,
    // and "parse config error: bad rule" is kept too.
    const QList<std::pair<const char*, bool>> cases {
        { "[TCP] dial tcp 1.2.3.4:443: i/o timeout", true },
        { "[UDP] something unexpected happened", false },
        { "proxy X: Health Check FAILED", true },
        { "[Provider] sub pull error: 404", true },
        { "[Provider] loaded", false },
        { "[Masque] device gone", true },
        { "[OpenVPN] handshake", false },
        { "External controller Server closed", true },
        { "add route 10.0.0.0/8: file exists", true },
        { "TUN is off: file exists", true },
        { "Start TUN listening error: denied", false },
        { "parse config error: bad rule", false },
    };
    for (const auto& [payload, noise] : cases)
        EXPECT_EQ(isCoreLogNotifyNoise(QString::fromUtf8(payload)), noise) << payload;
}

TEST(CoreNotifyThrottle, OncePerTenSecondsAndABoundedMemory)
{
    auto now = std::chrono::steady_clock::time_point {};
    // The lambda reads now by reference, so adding to the variable moves the throttle's clock
    // without a real wait.
    CoreNotifyThrottle throttle([&] { return now; });
    EXPECT_TRUE(throttle.shouldNotify("a"));
    EXPECT_FALSE(throttle.shouldNotify("a"));
    EXPECT_TRUE(throttle.shouldNotify("b"));
    // Exactly ten seconds after the first "a" is already enough, so the end of the interval counts
    // as outside it.
    now += 10s;
    EXPECT_TRUE(throttle.shouldNotify("a"));

    CoreNotifyThrottle crowded([&] { return now; });
    for (int i = 0; i < 65; ++i)
        EXPECT_TRUE(crowded.shouldNotify(QString::number(i)));
    EXPECT_TRUE(crowded.shouldNotify("66th"));
    // The clock has not moved since "0" first passed, so a second pass means its entry was dropped
    // when the memory filled up.
    EXPECT_TRUE(crowded.shouldNotify("0"));
}

namespace {
class Managers : public test::StateFixture {
protected:
    // Starts from the inert set and replaces three callbacks with ones that record into the
    // fixture. They capture this, which holds because each manager is local to a test body and
    // ends before the fixture does.
    ClashManager::Services clashServices()
    {
        ClashManager::Services s = test::inertClashServices();
        s.writeLogLine = [this](const QString& line) { fileLines.append(line); };
        s.canHotToggleTun = [this] { return hotToggle; };
        s.startLog = [this] { ++startLogs; };
        return s;
    }
    QStringList fileLines;
    bool hotToggle = false;
    int startLogs = 0;
};
} // namespace

TEST_F(Managers, ACoreErrorLineReachesLogsTheFileAndOneToast)
{
    MihomoMessage& bus = clashMessage();
    ClashManager manager(*holders, *global, clashServices(), bus);
    const Json line = { { "type", "log" }, { "data", { { "LogLevel", "error" }, { "Payload", "rule set failed" } } } };
    bus.post(line);
    // The same error is posted twice on purpose: both copies become log entries and file lines,
    // but the repeat raises no second toast.
    bus.post(line);
    bus.post({ { "type", "log" }, { "data", { { "LogLevel", "debug" }, { "Payload", "quiet" } } } });
    // Two errors and one debug line make three entries. The file gets two, because the debug line
    // is held back there.
    ASSERT_TRUE(test::waitUntil([&] { return holders->get(logsProvider).state()->size() == 3; }));
    EXPECT_EQ(controller->toasts.size(), 1);
    EXPECT_EQ(controller->toasts[0].kind, ToastKind::error);
    EXPECT_TRUE(controller->toasts[0].passive);
    ASSERT_EQ(fileLines.size(), 2);
    // Only the end of the line is compared, since a varying part may stand before it. The level is
    // padded to seven characters, so "ERROR" is followed by two blanks.
    EXPECT_TRUE(fileLines[0].endsWith(QStringLiteral(" [ERROR  ] [CORE] rule set failed")))
        << fileLines[0].toStdString();
}

TEST_F(Managers, SettingChangesBecomeCoreActions)
{
    ClashManager manager(*holders, *global, clashServices());
    auto setTun = [&](bool on) {
        holders->get(patchClashConfigProvider).updateState([on](ClashConfig p) {
            p.tun.enable = on;
            return p;
        });
    };
    // hotToggle is still false here, so switching the tunnel goes through the setup action. Once
    // it is true, the same kind of change goes through the update action instead.
    setTun(true);
    EXPECT_EQ(controller->count("setupClashConfigDebounce"), 1);
    hotToggle = true;
    setTun(false);
    EXPECT_EQ(controller->count("updateClashConfigDebounce"), 1);
    holders->get(appSettingProvider).updateState([](AppSettingProps s) {
        // Flipping the value, not setting a fixed one, makes this a real change whatever the
        // default is.
        s.openLogs = !s.openLogs;
        return s;
    });
    EXPECT_EQ(startLogs, 1);
    holders->get(currentProfileIdProvider).setValue(QStringLiteral("x"));
    EXPECT_EQ(controller->count("handleChangeProfile"), 1);
}

TEST_F(Managers, TenGeometryUpdatesGiveOneWrite)
{
    AppStateManager manager(*holders, *global, test::inertAppStateServices());
    for (int i = 1; i <= 10; ++i) {
        holders->get(windowSettingProvider).updateState([i](WindowProps w) {
            w.left = i;
            return w;
        });
    }
    // Each of the ten changes asks for a save. Folding them into one write is the job of the
    // debounce behind that call, checked next.
    EXPECT_EQ(controller->count("savePreferencesDebounce"), 10);
    ASSERT_TRUE(test::waitUntil([&] { return controller->saves == 1; }));
    // The first write has been seen by now; this further wait gives a surplus second one time to
    // show up.
    test::spin(800ms);
    EXPECT_EQ(controller->saves, 1);
    // Reading through a reopened store shows what was really written: the last position, 10, and
    // not an earlier one.
    EXPECT_EQ(test::await(Preferences(reopenStore()).getConfig())->windowProps.left, 10);
}

TEST_F(Managers, AResumeThirtySecondsAwayReprobesProviders)
{
    auto now = std::chrono::steady_clock::time_point {};
    int probes = 0;
    int renders = 0;
    AppStateManager::Services services = test::inertAppStateServices();
    services.clock = [&] { return now; };
    services.refreshProviderHealthChecks = [&]() -> QCoro::Task<int> {
        ++probes;
        co_return 2;
    };
    services.resumeRender = [&] { ++renders; };
    AppStateManager manager(*holders, *global, services);

    manager.didChangeAppLifecycleState(AppLifecycleState::inactive);
    // The app goes inactive at 0 s, is paused at 10 s and resumes at 29 s. That is under thirty
    // seconds even when counted from the first step, so no probe is due.
    now += 10s;
    manager.didChangeAppLifecycleState(AppLifecycleState::paused);
    now += 19s;
    manager.didChangeAppLifecycleState(AppLifecycleState::resumed);
    EXPECT_EQ(probes, 0);
    EXPECT_EQ(controller->count("savePreferences"), 2);
    EXPECT_EQ(renders, 1);

    manager.didChangeAppLifecycleState(AppLifecycleState::paused);
    // This time 31 s pass between pause and resume, which is over the limit and gives the first
    // probe.
    now += 31s;
    manager.didChangeAppLifecycleState(AppLifecycleState::resumed);
    EXPECT_EQ(probes, 1);
}

TEST_F(Managers, TheTraySpeedLineFollowsSamplesWhileConnected)
{
    QList<std::optional<Traffic>> shown;
    int checks = 0;
    AppStateManager::Services services = test::inertAppStateServices();
    services.updateTraffic = [&](std::optional<Traffic> t) { shown.append(t); };
    services.startExitAddressCheck = [&] { ++checks; };
    AppStateManager manager(*holders, *global, services);
    // Building the manager already starts one check; each later bump of the number holder adds
    // another.
    EXPECT_EQ(checks, 1);
    holders->get(checkIpNumProvider).add();
    EXPECT_EQ(checks, 2);

    holders->get(runTimeProvider).setValue(1000);
    holders->get(trafficsProvider).add(Traffic(5, 6));
    // Setting the run time sent nothing by itself; the one entry comes from the sample added after
    // it.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.last()->up().value(), 5);
    // Clearing the run time sends one empty value, so the last speed does not stay on display
    // after the connection ends.
    holders->get(runTimeProvider).setValue(std::nullopt);
    EXPECT_EQ(shown.size(), 2);
    EXPECT_FALSE(shown.last().has_value());
}

TEST_F(Managers, DebugLinesReachTheFileOnlyWhileTheCoreLogsAtDebug)
{
    ClashManager manager(*holders, *global, clashServices());
    Log debugLine;
    debugLine.logLevel = LogLevel::debug;
    debugLine.payload = QStringLiteral("detail");
    // onLog is called directly, without the bus, so the file lines can be checked at once.
    manager.onLog(debugLine);
    EXPECT_TRUE(fileLines.isEmpty());
    holders->get(patchClashConfigProvider).updateState([](ClashConfig p) {
        p.logLevel = LogLevel::debug;
        return p;
    });
    manager.onLog(debugLine);
    EXPECT_EQ(fileLines.size(), 1);
    // Both lines are in the log holder: the core's level governs the file, not the list.
    EXPECT_EQ(holders->get(logsProvider).state()->size(), 2);
}
