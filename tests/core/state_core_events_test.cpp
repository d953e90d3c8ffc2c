// The state layer's core listeners against the ZuviCore stand-in: a core
// error line reaches the in-app list, the log file line and one toast; a
// return after 30 s away re-probes the core's providers.

#include "core/mihomo/core_stream_subscriptions.h"
#include "core/mihomo/mihomo_controller.h"
#include "core/mihomo/mihomo_message.h"
#include "state/app_bootstrap.h"
#include "state/app_controller_port.h"
#include "state/global_state.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/fixed_list.h"
#include "state/managers/app_state_manager.h"
#include "state/managers/clash_manager.h"
#include "state/preferences.h"
#include "support/async_test.h"
#include "support/manager_services.h"
#include "zuvi_core_fixture.h"

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

// Stands in for the app controller and keeps the text of error toasts; the other calls do nothing,
// and toasts of another kind are dropped.
struct ToastCounter : AppControllerPort {
    void savePreferences() override { }
    void savePreferencesDebounce() override { }
    void updateBrightness(std::optional<Brightness>) override { }
    void setupClashConfigDebounce() override { }
    void updateClashConfigDebounce() override { }
    void handleChangeProfile() override { }
    void setDelay(const Delay&) override { }
    void updateGroupsDebounce() override { }
    void showNotifier(const QString& text, ToastKind kind, bool) override
    {
        if (kind == ToastKind::error)
            errors.append(text);
    }
    QStringList errors;
};

// Starts a fresh core for each test and points a controller and the global state at it. The
// members are built in declaration order, each state object from the one above it, so prefs,
// bootstrap, global and holders must stay in this sequence.
class StateAgainstCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come first: the controller below is built with the port and socket path of the
        // started core.
        ASSERT_TRUE(core.start()) << core.errors().toStdString();
        controller = std::make_unique<MihomoController>(
            "127.0.0.1", core.port(), std::nullopt,
            MihomoController::Options { ZuviCoreFixture::secret, core.socketPath(), {} });
        global.setConfig(AppBootstrap::fallbackConfig());
        global.setAppState(AppBootstrap::createInitialAppState(10));
        global.setAppController(&toasts);
    }

    ZuviCoreFixture core;
    std::unique_ptr<MihomoController> controller;
    Preferences prefs { nullptr };
    AppBootstrap bootstrap { prefs };
    GlobalState global { bootstrap };
    HolderContainer holders { global };
    ToastCounter toasts;
};

} // namespace

TEST_F(StateAgainstCore, AnErrorLineOfTheLogStreamReachesLogsTheFileAndOneToast)
{
    QStringList fileLines;
    ClashManager::Services services = test::inertClashServices();
    // Collects the lines in memory, so the test can check the log file's text without a file.
    services.writeLogLine = [&](const QString& line) { fileLines.append(line); };
    ClashManager manager(holders, global, services);

    CoreStreamSubscriptions streams(
        [this]() -> std::optional<CoreStreamEndpoint> {
            return CoreStreamEndpoint { controller->pipeOpenerIfSettled(), core.port(), ZuviCoreFixture::secret };
        },
        {}, { 100ms, 300ms });
    streams.setLogForwarding(true);
    streams.subscribe();
    ASSERT_TRUE(await(controller->getVersion()));
    // A traffic sample shows that the streams are connected. The log stream gives no such sign
    // while the core is quiet, hence the fixed wait after this.
    ASSERT_TRUE(waitUntil([&] { return streams.latestTraffic().has_value(); }, 5s));
    spin(200ms); // let the log stream connect

    // A document the core cannot read, twice: one error line each time.
    Json broken = Json::object();
    // The bracket opened after "a:" is never closed, so this is not valid YAML.
    broken["payload"] = "a: [\n  {? [x]: y}\n";
    for (int i = 0; i < 2; ++i)
        EXPECT_ANY_THROW(await(controller->client()->send("PUT", "/configs?force=true", broken)));

    // Reads the list afresh on each call, because the lines arrive through the log stream some
    // time after the PUT has failed.
    auto errorLines = [&] {
        QStringList out;
        for (const auto& log : holders.get(logsProvider).state()->list()) {
            if (log.logLevel == LogLevel::error)
                out.append(log.payload);
        }
        return out;
    };
    ASSERT_TRUE(waitUntil([&] { return errorLines().size() == 2; }, 5s)) << errorLines().join('\n').toStdString();
    EXPECT_TRUE(errorLines()[0].contains("Parse config error"));
    // Comparing whole lists checks the count as well: two error lines, but a single toast carrying
    // the first one's text.
    EXPECT_EQ(toasts.errors, QStringList { errorLines()[0] });
    // The file gets both lines, so holding back the repeated toast must not hold back the logging.
    EXPECT_EQ(fileLines.filter(" [ERROR  ] [CORE] Parse config error").size(), 2);
    streams.stop();
}

TEST_F(StateAgainstCore, AResumeThirtySecondsAwayReprobesTheCoresProviders)
{
    // A hand-driven clock: the test moves it by 31 s, just past the 30 s limit, without waiting.
    auto now = std::chrono::steady_clock::time_point {};
    // Minus one means the probe has not finished; zero would be a valid answer from a core without
    // providers.
    int asked = -1;
    AppStateManager::Services services = test::inertAppStateServices();
    services.clock = [&] { return now; };
    services.refreshProviderHealthChecks = [&]() -> QCoro::Task<int> {
        // Assigned after the await, so the wait below ends when the core has answered, not when
        // the probe starts.
        asked = co_await controller->refreshProviderHealthChecks();
        co_return asked;
    };
    AppStateManager manager(holders, global, services);
    manager.didChangeAppLifecycleState(AppLifecycleState::paused);
    now += 31s;
    manager.didChangeAppLifecycleState(AppLifecycleState::resumed);
    ASSERT_TRUE(waitUntil([&] { return asked >= 0; }, 5s));
    const auto providers = await(controller->client()->send("GET", "/providers/proxies")).json().value_or(Json());
    // The expected number comes from the core itself, so the test does not depend on how many
    // providers its profile has.
    EXPECT_EQ(asked, int(providers["providers"].size()));
}
