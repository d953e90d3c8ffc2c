/*
 * Passes the tray's requests straight to the controller it was built with, which has to outlive
 * it, and keeps no state of its own. Requests that run as coroutines are detached, so the tray's
 * call returns without waiting for them to finish.
 */
#include "app/boot/tray_actions.h"

#include "app/controller/app_controller.h"
#include "common/async/detached_task.h"

namespace kestivo {

TrayActions::TrayActions(AppController& controller)
    : m_controller(controller)
{ }

void TrayActions::showWindow()
{
    detachTask(m_controller.services().showWindow());
}

void TrayActions::offerHelperUpgradeIfNeeded()
{
    detachTask(m_controller.offerHelperUpgradeIfNeeded());
}

void TrayActions::updateStart()
{
    m_controller.updateStart();
}

void TrayActions::changeMode(Mode mode)
{
    m_controller.proxyChanges().changeMode(mode);
}

void TrayActions::updateTun()
{
    m_controller.updateTun();
}

void TrayActions::updateSystemProxy()
{
    m_controller.updateSystemProxy();
}

void TrayActions::updateAutoLaunch()
{
    m_controller.updateAutoLaunch();
}

void TrayActions::handleExit()
{
    detachTask(m_controller.handleExit());
}

// Gives the controller no value from the tray's side, so the choice of the URL stays with the
// controller.
QString TrayActions::getRealTestUrl()
{
    return m_controller.getRealTestUrl(std::nullopt);
}

void TrayActions::setDelay(const Delay& delay)
{
    m_controller.setDelay(delay);
}

} // namespace kestivo
