#include "desktop/hot_key_manager.h"

#include "common/utils.h"
#include "desktop/hot_key_service.h"

#include <QWindow>

namespace kestivo {

HotKeyManager::HotKeyManager(HotKeyService& service, HotKeyShell& actions)
    : m_service(service)
    , m_actions(actions)
{ }

HotKeyManager::~HotKeyManager()
{
    delete m_closeShortcut;
}

void HotKeyManager::deliver(const QList<HotKeyAction>& list)
{
    if (m_previous && *m_previous == list)
        return;
    m_previous = list;
    updateHotKeys(list);
}

void HotKeyManager::updateHotKeys(const QList<HotKeyAction>& list)
{
    m_service.unregisterAll();
    for (const HotKeyAction& entry : list) {
        if (!entry.key || entry.modifiers.isEmpty())
            continue;
        HotKey hotKey;
        hotKey.identifier = utils().uuidV4();
        hotKey.physicalKey = *entry.key;
        for (const KeyboardModifier modifier : entry.modifiers)
            hotKey.modifiers.append(modifier);
        const HotAction action = entry.action;
        m_service.registerHotKey(hotKey, [this, action] { handleHotKeyAction(action); });
    }
}

void HotKeyManager::handleHotKeyAction(HotAction action)
{
    switch (action) {
    case HotAction::start:
        m_actions.updateStart();
        break;
    case HotAction::view:
        m_actions.updateVisible();
        break;
    case HotAction::mode:
        m_actions.updateMode();
        break;
    case HotAction::proxy:
        m_actions.updateSystemProxy();
        break;
    case HotAction::tun:
        m_actions.updateTun();
        break;
    }
}

void HotKeyManager::attachWindow(QWindow* window)
{
    delete m_closeShortcut;
    if (!window)
        return;
    m_closeShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), window);
    m_closeShortcut->setContext(Qt::WindowShortcut);
    QObject::connect(m_closeShortcut, &QShortcut::activated, [this] { m_actions.hideWindow(); });
}

} // namespace kestivo
