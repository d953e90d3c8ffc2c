#pragma once

// The window container: turns the main window's events into saved geometry,
// rendering pauses and the shell's close path, keeps start at login in step
// with the setting, and runs the exit sequence when the session says the
// program must end.

#include "desktop/window_ext_manager.h"
#include "models/config.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWindow>

#include <functional>

namespace kestivo {

class AutoLaunch;
class Window;

/// The shell's operations the window container calls.
class WindowShell {
public:
    virtual ~WindowShell() = default;
    /// Applies a change to the saved window geometry; the shell persists it.
    virtual void updateWindowProps(const std::function<WindowProps(const WindowProps&)>& change) = 0;
    virtual void savePreferencesDebounce() = 0;
    virtual void handleBackOrExit() = 0;
    virtual void handleExit() = 0;
};

class WindowManager : public QObject, public WindowExtListener {
    Q_OBJECT

public:
    /// autoLaunch and ext: null means the process-wide ones.
    WindowManager(Window& window, WindowShell& shell, AutoLaunch* autoLaunch = nullptr, WindowExtManager* ext = nullptr,
                  QObject* parent = nullptr);
    ~WindowManager() override;

    /// The autoLaunch setting changed: applied 600 ms after the last change.
    void onAutoLaunchChanged(bool enabled);
    void onShouldTerminate() override;

private:
    void watch(QWindow* window);

    Window& m_window;
    WindowShell& m_shell;
    AutoLaunch* m_autoLaunch;
    WindowExtManager& m_ext;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace kestivo
