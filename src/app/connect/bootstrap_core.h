#pragma once

// Keeps a minimal core running while nobody is signed in, so that the
// account side can reach the panel through the built-in fallback proxy.
// Concurrent requests collapse into at most one extra run; sign-in code can
// hold the bootstrap back, and releasing the last hold runs a deferred one.

#include <QCoro/QCoroTask>

namespace kestivo {

class AppController;

class BootstrapCore {
public:
    explicit BootstrapCore(AppController& controller);

    QCoro::Task<> ensureBootstrapCore();
    void holdBootstrapCore(bool hold);
    /// One bootstrap run; never fails.
    QCoro::Task<> ensureBootstrapCoreOnce();

    int holds() const { return m_holds; }
    bool running() const { return m_running; }

private:
    bool idle() const;

    AppController& m_controller;
    int m_holds = 0;
    bool m_deferred = false;
    bool m_rerun = false;
    bool m_running = false;
    bool m_noNodeLogged = false;
};

} // namespace kestivo
