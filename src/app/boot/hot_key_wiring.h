#pragma once

// The system-wide hotkeys of the running client: the keys the user set call
// the controller's actions (connect, show or hide the window, next mode,
// system proxy, TUN), and follow every change of that setting.

#include "common/reactive.h"

#include <memory>

class QWindow;

namespace kestivo {

class AppController;
class HolderContainer;
class HotKeyManager;
class HotKeyService;

class HotKeyWiring {
public:
    /// service: where keys are registered (the platform's, or a test's).
    HotKeyWiring(AppController& controller, HolderContainer& holders, std::unique_ptr<HotKeyService> service);
    ~HotKeyWiring();
    HotKeyWiring(const HotKeyWiring&) = delete;
    HotKeyWiring& operator=(const HotKeyWiring&) = delete;

    /// Ctrl+W in the window hides it.
    void attachWindow(QWindow* window);

private:
    class ControllerActions;

    std::unique_ptr<ControllerActions> m_actions;
    std::unique_ptr<HotKeyService> m_service;
    std::unique_ptr<HotKeyManager> m_manager;
    reactive::Subscription m_watch;
};

} // namespace kestivo
