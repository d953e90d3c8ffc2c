/*
 * Turns requests from the window, the tray and the hotkeys into calls on the controller and its
 * state holders. The class keeps nothing but the controller reference: each action reads the
 * current state when it is called, and the two toggles write a changed copy back through their
 * notifier.
 */
#include "app/exit/window_actions.h"

#include "app/controller/app_controller.h"
#include "common/async/detached_task.h"
#include "state/global_state.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/state_selectors.h"

namespace kestivo {

WindowActions::WindowActions(AppController& controller)
    : m_controller(controller)
{ }

bool WindowActions::backBlocked() const
{
    return m_controller.holders().get(backBlockProvider).state();
}

QCoro::Task<> WindowActions::hide()
{
    // Only requests the debounced save; the window is hidden without waiting for it.
    m_controller.savePreferencesDebounce();
    co_await m_controller.services().hideWindow();
}

QCoro::Task<> WindowActions::handleBackOrExit()
{
    if (backBlocked())
        co_return;
    if (m_controller.global().config().appSetting.minimizeOnExit) {
        co_await hide();
        co_return;
    }
    co_await m_controller.handleExit();
}

QCoro::Task<> WindowActions::hideWindow()
{
    if (backBlocked())
        co_return;
    co_await hide();
}

QCoro::Task<> WindowActions::updateVisible()
{
    std::optional<bool> visible;
    if (m_controller.desktop().isWindowVisible)
        visible = co_await m_controller.desktop().isWindowVisible();
    // Without a query function visible stays empty, which is not equal to false, so the window is
    // then hidden just like a shown one.
    if (visible == false) {
        co_await m_controller.services().showWindow();
        // Detached, so that showing the window does not wait for the offer to be answered.
        detachTask(m_controller.offerHelperUpgradeIfNeeded());
        co_return;
    }
    co_await m_controller.services().hideWindow();
}

QCoro::Task<> WindowActions::updateTray()
{
    if (!m_controller.desktop().updateTray)
        co_return;
    const TrayState state = m_controller.holders().use(trayStateProvider)->get();
    m_controller.desktop().updateTray(state);
}

void WindowActions::updateSystemProxy()
{
    m_controller.holders().get(networkSettingProvider).updateState([](const NetworkProps& props) {
        return props.copyWith([](NetworkProps& p) { p.systemProxy = !p.systemProxy; });
    });
}

void WindowActions::updateAutoLaunch()
{
    m_controller.holders().get(appSettingProvider).updateState([](const AppSettingProps& props) {
        return props.copyWith([](AppSettingProps& p) { p.autoLaunch = !p.autoLaunch; });
    });
}

} // namespace kestivo
