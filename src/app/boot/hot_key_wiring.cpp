/*
 * Connects the user's hotkey setting to the controller. A watch on the setting hands each new list
 * to the manager, which works with the given service and calls back through ControllerActions.
 */
#include "app/boot/hot_key_wiring.h"

#include "app/controller/app_controller.h"
#include "common/async/detached_task.h"
#include "common/holder_container.h"
#include "desktop/hot_key_manager.h"
#include "desktop/hot_key_service.h"
#include "state/holders/app_config_notifier.h"

namespace kestivo {

// Adapts the controller to the void calls of HotKeyShell; the two window actions are coroutines,
// so they are detached and nobody waits for them.
class HotKeyWiring::ControllerActions : public HotKeyShell {
public:
    explicit ControllerActions(AppController& controller)
        : m_controller(controller)
    { }
    void updateStart() override { m_controller.updateStart(); }
    void updateVisible() override { detachTask(m_controller.updateVisible()); }
    void updateMode() override { m_controller.proxyChanges().updateMode(); }
    void updateSystemProxy() override { m_controller.updateSystemProxy(); }
    void updateTun() override { m_controller.updateTun(); }
    void hideWindow() override { detachTask(m_controller.hideWindow()); }

private:
    AppController& m_controller;
};

// The manager refers to the service and the actions, so both are declared before it and destroyed
// after it.
HotKeyWiring::HotKeyWiring(AppController& controller, HolderContainer& holders, std::unique_ptr<HotKeyService> service)
    : m_actions(std::make_unique<ControllerActions>(controller))
    , m_service(std::move(service))
    , m_manager(std::make_unique<HotKeyManager>(*m_service, *m_actions))
{
    HotKeyManager* manager = m_manager.get();
    m_watch = reactive::watch(
        holders.get(hotKeyActionsProvider).node(),
        [manager](const QList<HotKeyAction>&, const QList<HotKeyAction>& next) { manager->deliver(next); }, true);
}

HotKeyWiring::~HotKeyWiring()
{
    // Dropped first, so that a change of the setting cannot reach the manager after the keys are
    // unregistered.
    m_watch = {};
    m_service->unregisterAll();
}

void HotKeyWiring::attachWindow(QWindow* window)
{
    m_manager->attachWindow(window);
}

} // namespace kestivo
