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
    /// The current setting; none when it cannot be read.
    virtual QCoro::Task<std::optional<OsProxy>> readOsSystemProxy() = 0;
};

/// The process-wide platform (gsettings), created on first use.
ProxyPlatform& proxyPlatform();

/// The current setting through the process-wide platform.
QCoro::Task<std::optional<OsProxy>> readOsSystemProxy();

} // namespace kestivo
