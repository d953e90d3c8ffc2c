/*
 * Checks that a KitStateBinding carries the state in a HolderContainer over to the Theme, the
 * ZuviColors dark flag and a Router. The fixture builds the whole state stack on a preferences
 * file in a temporary directory; each test then makes a binding, changes a holder and reads the
 * result back straight away. The theme and the skin id are process-wide, so the fixture sets them
 * before a test and puts them back after it.
 */
#include "common/storage/key_value_store.h"
#include "state/app_bootstrap.h"
#include "state/global_state.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/dev_mode_notifier.h"
#include "state/preferences.h"
#include "support/async_test.h"
#include "ui/kit_state_binding.h"
#include "ui/router.h"
#include "ui/theme.h"
#include "ui/tonal_scheme.h"
#include "ui/zuvi_colors.h"
#include "ui/zuvi_ui_skin.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

class UiBinding : public ::testing::Test {
protected:
    UiBinding()
    {
        ZuviUi::overrideIdForTesting(QStringLiteral("classic"));
        Theme::instance()->setDark(false);
        prefs = std::make_unique<Preferences>(KeyValueStore::open(dir.filePath(QStringLiteral("prefs.json"))));
        // Pins the platform to light, so that the result does not depend on the desktop the tests
        // run on.
        prefs->setPlatformIsDark([] { return false; });
        bootstrap = std::make_unique<AppBootstrap>(*prefs);
        global = std::make_unique<GlobalState>(*bootstrap);
        global->setConfig(AppBootstrap::fallbackConfig());
        global->setAppState(AppBootstrap::createInitialAppState(10));
        holders = std::make_unique<HolderContainer>(*global);
    }
    ~UiBinding() override
    {
        // The holders go first, so that none is alive while the globals are put back. The test's
        // binding is a local of the test body and is already gone by now.
        holders.reset();
        Theme::instance()->setDark(false);
        ZuviUi::overrideIdForTesting(std::nullopt);
    }
    void setThemeMode(ThemeMode mode)
    {
        // The callback returns a copy with one field changed, so the other theme fields, such as
        // the seed colour, stay as they were.
        holders->get(themeSettingProvider).updateState([mode](const ThemeProps& t) {
            return t.copyWith([mode](ThemeProps& n) { n.themeMode = mode; });
        });
    }
    void setLogCapture(bool on)
    {
        holders->get(appSettingProvider).updateState([on](const AppSettingProps& s) {
            return s.copyWith([on](AppSettingProps& n) { n.logCapture = on; });
        });
    }

    // Members are destroyed in reverse order, so each one outlives what was built on it, and the
    // directory goes last.
    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<AppBootstrap> bootstrap;
    std::unique_ptr<GlobalState> global;
    std::unique_ptr<HolderContainer> holders;
    Router router { nullptr };
};

} // namespace

TEST_F(UiBinding, DarkFlagFollowsThemeModeAndPlatformBrightness)
{
    KitStateBinding binding(*holders, router, *Theme::instance());
    setThemeMode(ThemeMode::dark);
    EXPECT_TRUE(ZuviColors::dark());
    // System mode takes its answer from appBrightnessProvider, which still says light here.
    setThemeMode(ThemeMode::system);
    EXPECT_FALSE(ZuviColors::dark());
    holders->get(appBrightnessProvider).setValue(Brightness::dark);
    EXPECT_TRUE(ZuviColors::dark());
    // An explicit mode wins over the platform brightness, which is still dark.
    setThemeMode(ThemeMode::light);
    EXPECT_FALSE(ZuviColors::dark());
}

TEST_F(UiBinding, LogsTabFollowsLogCaptureAndDeveloperMode)
{
    KitStateBinding binding(*holders, router, *Theme::instance());
    router.start();
    router.setSignedIn(true);
    // Log capture alone does not show the tab; developer mode must be on as well.
    setLogCapture(true);
    EXPECT_FALSE(router.logsVisible());
    auto& devMode = holders->get(devModeProvider);
    test::await(devMode.enable());
    EXPECT_TRUE(router.logsVisible());
    router.selectTab(3);
    EXPECT_EQ(router.location(), QStringLiteral("/logs"));
    // Hiding the tab while it is the open one must also move the router away, here back to the
    // home location.
    setLogCapture(false);
    EXPECT_FALSE(router.logsVisible());
    EXPECT_EQ(router.location(), QStringLiteral("/"));
}

TEST_F(UiBinding, SchemeFollowsSeedAndDarkSwitch)
{
    KitStateBinding binding(*holders, router, *Theme::instance());
    Theme& theme = *Theme::instance();
    // Works out the expected scheme apart from the binding, from the same seed, brightness and
    // variant.
    const auto schemeOf = [](qint64 seed, Brightness b) { return genColorScheme({ seed, b, SchemeVariant::content }); };
    EXPECT_EQ(theme.inverseSurface().rgba(), schemeOf(0xFF29C9F2, Brightness::light).inverseSurface);

    int changes = 0;
    // The theme outlives the test: the counter goes with the test's guard.
    QObject guard;
    QObject::connect(&theme, &Theme::changed, &guard, [&changes] { ++changes; });
    setThemeMode(ThemeMode::dark);
    // The dark flag and the scheme both change, yet listeners hear of it once.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(theme.scheme(), schemeOf(0xFF29C9F2, Brightness::dark));
    EXPECT_EQ(theme.onInverseSurface().rgba(), schemeOf(0xFF29C9F2, Brightness::dark).onInverseSurface);

    holders->get(themeSettingProvider).updateState([](const ThemeProps& t) {
        return t.copyWith([](ThemeProps& n) { n.primaryColor = 0xFFFF0000; });
    });
    EXPECT_GE(changes, 2);
    EXPECT_EQ(theme.scheme(), schemeOf(0xFFFF0000, Brightness::dark));
    // Back in light mode the red seed must still hold, not the default one.
    setThemeMode(ThemeMode::light);
    EXPECT_EQ(theme.scheme(), schemeOf(0xFFFF0000, Brightness::light));
    EXPECT_EQ(QColor::fromRgba(ZuviUi::byId().shellBackground(false, theme.scheme().surface)), theme.shellBackground());
}
