#pragma once

// Requests of the desktop session that reach the application: today only
// "shouldTerminate", sent when the program has to end, which the window
// container answers with the full exit sequence. Other names do nothing.

#include <QList>
#include <QString>

namespace kestivo {

class WindowExtListener {
public:
    virtual ~WindowExtListener() = default;
    virtual void onShouldTerminate() = 0;
};

class WindowExtManager {
public:
    void addListener(WindowExtListener* listener);
    void removeListener(WindowExtListener* listener);
    /// Tells each listener, in the order added.
    void handleMethodCall(const QString& method);

private:
    QList<WindowExtListener*> m_listeners;
};

/// The process-wide instance, created on first use.
WindowExtManager& windowExtManager();

} // namespace kestivo
