#include "desktop/window_ext_manager.h"

namespace kestivo {

void WindowExtManager::addListener(WindowExtListener* listener)
{
    if (listener && !m_listeners.contains(listener))
        m_listeners.append(listener);
}

void WindowExtManager::removeListener(WindowExtListener* listener)
{
    m_listeners.removeAll(listener);
}

void WindowExtManager::handleMethodCall(const QString& method)
{
    if (method != QLatin1String("shouldTerminate"))
        return;
    // A listener may remove itself while being told.
    const auto listeners = m_listeners;
    for (WindowExtListener* listener : listeners) {
        if (m_listeners.contains(listener))
            listener->onShouldTerminate();
    }
}

WindowExtManager& windowExtManager()
{
    static WindowExtManager* instance = new WindowExtManager(); // lives to the end of the process
    return *instance;
}

} // namespace kestivo
