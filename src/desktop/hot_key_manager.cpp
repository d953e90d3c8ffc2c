/*
 * Turns a delivered list of hotkey settings into registrations with the service, and each key
 * press back into a call on the shell object. A delivery equal to the last one stops early; a
 * changed one clears the service and registers the list from scratch. The Ctrl+W shortcut belongs
 * to a window, not to the service, so deliveries leave it alone.
 */
#include "desktop/hot_key_manager.h"

#include "common/log/common_print.h"
#include "common/utils.h"
#include "desktop/hot_key_service.h"

#include <QWindow>

#include <algorithm>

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
    // An empty optional means nothing was delivered yet, so the first list goes through even when
    // it is empty.
    if (m_previous && *m_previous == list)
        return;
    // Stored before registering, so a key that could not be registered is not tried again until a
    // different list arrives.
    m_previous = list;
    updateHotKeys(list);
}

void HotKeyManager::updateHotKeys(const QList<HotKeyAction>& list)
{
    m_service.unregisterAll();
    // Points into the caller's list, which stays valid for this call. Only successful
    // registrations enter, so a key that failed for one action does not block a later action from
    // trying it.
    QList<const HotKeyAction*> bound;
    for (const HotKeyAction& entry : list) {
        if (!entry.key || entry.modifiers.isEmpty())
            continue;
        // One key does one thing: a second action on it is left out, and
        // said so, rather than taking the key from the first or vanishing.
        const auto sameKey = std::find_if(bound.cbegin(), bound.cend(), [&entry](const HotKeyAction* earlier) {
            return earlier->key == entry.key && earlier->modifiers == entry.modifiers;
        });
        if (sameKey != bound.cend()) {
            commonPrint().log(QStringLiteral("[hotkey] ") + enumName(entry.action)
                              + QStringLiteral(": the key is already bound to ") + enumName((*sameKey)->action)
                              + QStringLiteral("; not registered"));
            continue;
        }
        HotKey hotKey;
        hotKey.identifier = utils().uuidV4();
        hotKey.physicalKey = *entry.key;
        for (const KeyboardModifier modifier : entry.modifiers)
            hotKey.modifiers.append(modifier);
        // Copied because the handler outlives this call, while the entry belongs to the caller's
        // list.
        const HotAction action = entry.action;
        if (!m_service.registerHotKey(hotKey, [this, action] { handleHotKeyAction(action); })) {
            commonPrint().log(QStringLiteral("[hotkey] ") + enumName(action)
                              + QStringLiteral(": the key is taken or cannot be grabbed; not registered"));
            continue;
        }
        bound.append(&entry);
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
    // At most one window carries the shortcut. A null window just removes it. If the former window
    // already deleted its child, the QPointer is null and the delete does nothing.
    delete m_closeShortcut;
    if (!window)
        return;
    m_closeShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), window);
    m_closeShortcut->setContext(Qt::WindowShortcut);
    // The lambda holds a bare this; that works because the destructor deletes the shortcut, and
    // the connection with it.
    QObject::connect(m_closeShortcut, &QShortcut::activated, [this] { m_actions.hideWindow(); });
}

} // namespace kestivo
