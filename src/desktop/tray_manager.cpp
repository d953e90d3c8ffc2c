/*
 * Remembers the latest tray state and calls back when a delivery differs; the first one is only
 * stored.
 */
#include "desktop/tray_manager.h"

namespace kestivo {

TrayManager::TrayManager(std::function<void()> updateTray)
    : m_updateTray(std::move(updateTray))
{ }

void TrayManager::deliver(const TrayState& state)
{
    const bool changed = m_previous && *m_previous != state;
    m_previous = state;
    if (changed && m_updateTray)
        m_updateTray();
}

} // namespace kestivo
