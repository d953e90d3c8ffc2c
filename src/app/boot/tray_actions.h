#pragma once

// The tray menu's actions: each one is the controller's own, so that a tap
// in the tray leaves the client as the same control in the window does.

#include "desktop/tray.h"

namespace kestivo {

class AppController;

class TrayActions : public TrayController {
public:
    explicit TrayActions(AppController& controller);

    void showWindow() override;
    void offerHelperUpgradeIfNeeded() override;
    void updateStart() override;
    void changeMode(Mode mode) override;
    void updateTun() override;
    void updateSystemProxy() override;
    void updateAutoLaunch() override;
    void handleExit() override;
    QString getRealTestUrl() override;
    void setDelay(const Delay& delay) override;

private:
    AppController& m_controller;
};

} // namespace kestivo
