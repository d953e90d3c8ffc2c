#pragma once

// The orderly way out of the client: save the configuration, give the
// desktop's proxy back, shut the core down, ask the helper service to stop
// the core it runs, close the window. Every step is time-boxed and logged,
// so that no hanging step keeps the process alive. Of the desktop's proxy
// only what is still ours is given back (desktopProxyOwnership): servers at
// the address of our marker, or at the port this run applied when the
// marker could not be written (all of it when it cannot be read back). A
// proxy the user or another program set stays as it is.

#include "desktop/os_proxy.h"
#include "desktop/windows_sys_proxy_marker.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace kestivo {

class ProxyManager;
class ProxyPlatform;

class ExitSequence {
public:
    struct Boxes {
        std::chrono::milliseconds save { 2000 };
        std::chrono::milliseconds proxyDrain { 8000 };
        std::chrono::milliseconds proxyRead { 5000 };
        std::chrono::milliseconds proxyOff { 8000 };
        std::chrono::milliseconds coreShutdown { 3000 };
        std::chrono::milliseconds helperStop { 3000 };
    };

    /// An empty member or null pointer is a step that is skipped.
    struct Steps {
        std::function<QCoro::Task<>()> savePreferences;
        ProxyManager* proxyManager = nullptr;
        ProxyPlatform* proxy = nullptr;
        WindowsSysProxyMarker marker;
        std::function<QCoro::Task<>()> shutdownCore;
        std::function<QCoro::Task<bool>()> stopCoreByHelper;
        std::function<QCoro::Task<>()> closeWindow;
        std::function<void(const QString&)> log;
        Boxes boxes;
    };

    explicit ExitSequence(Steps steps);

    /// Ends with the window closed; a failure outside the boxed steps closes
    /// the window at once and is passed on.
    QCoro::Task<> run();

private:
    QCoro::Task<> save();
    QCoro::Task<> releaseProxy();
    /// The marked address and the one this run applied.
    QStringList ourAddresses() const;
    /// The desktop's proxy within its box; none when it cannot be read.
    QCoro::Task<std::optional<OsProxy>> readProxy();
    QCoro::Task<> shutdownCore();
    QCoro::Task<> stopHelperCore();
    void log(const QString& text) const;

    Steps m_steps;
};

} // namespace kestivo
