#pragma once

// At the end of the session the desktop's proxy is turned off when, and only
// when, it is still on and still points at exactly the address our marker
// records; the marker is removed in every case where one was found. A proxy
// the user or another program set stays as it is.

#include <QCoro/QCoroTask>

namespace kestivo {

class ProxyPlatform;
class WindowsSysProxyMarker;

/// true when the proxy was turned off. Never raises.
QCoro::Task<bool> restoreSystemProxyAtSessionEnd(ProxyPlatform& platform, const WindowsSysProxyMarker& marker);

} // namespace kestivo
