#pragma once

// The desktop's per-user proxy setting as the system-proxy manager drives it.

#include "desktop/os_proxy.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestivo {

class ProxyPlatform {
public:
    virtual ~ProxyPlatform() = default;
    /// Points the desktop at 127.0.0.1:port with the bypass list. true: it
    /// does now; false or none: it was not applied.
    virtual QCoro::Task<std::optional<bool>> startProxy(int port, QStringList bypassDomains) = 0;
    /// Switches the desktop's proxy off.
    virtual QCoro::Task<std::optional<bool>> stopProxy() = 0;
    /// Takes the servers of these kinds of traffic (OsProxyEntry::scheme)
    /// out of the setting and leaves the rest in force. true: they are out;
    /// false or none: the setting is as it was. A platform that keeps one
    /// server for everything cannot take out a part: none.
    virtual QCoro::Task<std::optional<bool>> withdrawServers(QStringList schemes);
    /// The current setting; none when it cannot be read.
    virtual QCoro::Task<std::optional<OsProxy>> readOsSystemProxy() = 0;
};

/// What a release did to the desktop's proxy.
enum class ProxyRelease { untouched, switchedOff, oursWithdrawn, failed };

/// Gives back what of the desktop's proxy (as read in os) is ours by
/// desktopProxyOwnership: all of it is switched off, our servers beside
/// someone else's are taken out, anything else stays. Failures of the
/// platform are passed on.
QCoro::Task<ProxyRelease> releaseOwnedProxy(ProxyPlatform& platform, std::optional<OsProxy> os,
                                            QStringList ourAddresses);

/// The process-wide platform (gsettings), created on first use.
ProxyPlatform& proxyPlatform();

/// The current setting through the process-wide platform.
QCoro::Task<std::optional<OsProxy>> readOsSystemProxy();

} // namespace kestivo
