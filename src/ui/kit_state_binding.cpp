/*
 * Subscribes the router and the theme to state nodes, entirely within the constructor. Where a
 * setter depends on two nodes, both watches share one callback that reads the two again, so a
 * change of either pushes a complete result. The callbacks hold router and theme by reference, so
 * both must outlive the watches in m_watches.
 */
#include "ui/kit_state_binding.h"

#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/dev_mode_notifier.h"
#include "state/holders/state_selectors.h"
#include "ui/router.h"
#include "ui/theme.h"
#include "ui/tonal_scheme.h"

namespace kestivo {

KitStateBinding::KitStateBinding(HolderContainer& holders, Router& router, Theme& theme)
{
    auto logCapture = reactive::select(holders.get(appSettingProvider).node(),
                                       [](const AppSettingProps& s) { return s.logCapture; });
    auto developerMode = holders.get(devModeProvider).node();
    const auto applyLogs = [&router, logCapture, developerMode](const auto&, const auto&) {
        router.setLogSettings(logCapture->get(), developerMode->get());
    };
    m_watches.push_back(reactive::watch(logCapture, applyLogs, true));
    m_watches.push_back(reactive::watch(developerMode, applyLogs));

    auto themeMode
        = reactive::select(holders.get(themeSettingProvider).node(), [](const ThemeProps& t) { return t.themeMode; });
    auto brightness = holders.get(appBrightnessProvider).node();
    const auto applyDark = [&theme, themeMode, brightness](const auto&, const auto&) {
        const ThemeMode mode = themeMode->get();
        // Dark mode wins whatever the platform says, and system mode follows the platform. With
        // mode system and no brightness known, the empty optional differs from dark, so the theme
        // gets false.
        theme.setDark(mode == ThemeMode::dark
                      || (mode == ThemeMode::system && brightness->get() == std::optional(Brightness::dark)));
    };
    m_watches.push_back(reactive::watch(themeMode, applyDark, true));
    m_watches.push_back(reactive::watch(brightness, applyDark));

    // Both schemes stay current, so a dark switch only picks the other one.
    for (const Brightness b : { Brightness::light, Brightness::dark }) {
        auto seed = holders.use(genColorSchemeProvider, b);
        // b is captured by value: the loop variable is gone by the time a seed changes.
        m_watches.push_back(reactive::watch(
            seed, [&theme, b](const auto&, const ColorSchemeSeed& now) { theme.setScheme(b, genColorScheme(now)); },
            true));
    }
}

} // namespace kestivo
