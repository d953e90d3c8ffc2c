#pragma once

// Keeps the system-wide hotkeys in step with the user's settings: every
// change unregisters all and registers the current set (a key without a
// modifier never). Adds Ctrl+W inside the window to hide it.

#include "models/config.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QShortcut>

#include <functional>
#include <optional>

class QWindow;

namespace kestivo {

class HotKeyService;

/// The shell's operations the hotkeys call.
class HotKeyShell {
public:
    virtual ~HotKeyShell() = default;
    virtual void updateStart() = 0;
    virtual void updateVisible() = 0;
    virtual void updateMode() = 0;
    virtual void updateSystemProxy() = 0;
    virtual void updateTun() = 0;
    virtual void hideWindow() = 0;
};

class HotKeyManager {
public:
    HotKeyManager(HotKeyService& service, HotKeyShell& actions);
    ~HotKeyManager();

    /// One delivery of the configured hotkeys; the first one and every one
    /// that differs from the previous re-registers.
    void deliver(const QList<HotKeyAction>& actions);
    /// Ctrl+W in this window hides it.
    void attachWindow(QWindow* window);

    void handleHotKeyAction(HotAction action);

private:
    void updateHotKeys(const QList<HotKeyAction>& list);

    HotKeyService& m_service;
    HotKeyShell& m_actions;
    std::optional<QList<HotKeyAction>> m_previous;
    QPointer<QShortcut> m_closeShortcut;
};

} // namespace kestivo
