#pragma once

// The small window and tray actions the tray menu, hotkeys and window
// buttons call: close-or-hide, hide, show-or-hide, tray rebuild, and the
// toggles of the system proxy and start at login.

#include <QCoro/QCoroTask>

namespace kestivo {

class AppController;

class WindowActions {
public:
    explicit WindowActions(AppController& controller);

    /// The window's close request: nothing while a page blocks leaving;
    /// hides with minimizeOnExit, else exits.
    QCoro::Task<> handleBackOrExit();
    /// The hide hotkey: nothing while a page blocks leaving.
    QCoro::Task<> hideWindow();
    /// Shows a hidden window (and offers the helper upgrade), hides a shown one.
    QCoro::Task<> updateVisible();
    QCoro::Task<> updateTray();
    void updateSystemProxy();
    void updateAutoLaunch();

private:
    bool backBlocked() const;
    QCoro::Task<> hide();

    AppController& m_controller;
};

} // namespace kestivo
