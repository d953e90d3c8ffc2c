#pragma once

// After the machine resumes, a connected client checks that its core
// survived the sleep: a live core gets its DNS cache and stale connections
// cleared so that new links dial again, a dead one is rebuilt, and a rebuild
// that fails ends quietly in the disconnected state. The check runs on the
// serial connect and disconnect chain and at most once at a time.

#include <QCoro/QCoroTask>

namespace kestivo {

class AppController;

class WakeReverifier {
public:
    explicit WakeReverifier(AppController& controller);

    /// Completes at once when not connected or when a check already runs.
    QCoro::Task<> reverifyCoreAfterWake(bool flushOnAlive = true);
    bool running() const { return m_running; }

private:
    QCoro::Task<> reverify(bool flushOnAlive);
    QCoro::Task<> check(bool flushOnAlive);
    bool connected() const;

    AppController& m_controller;
    bool m_running = false;
};

} // namespace kestivo
