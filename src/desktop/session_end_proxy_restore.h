#pragma once

// At the end of the session, or when the client ended without giving the
// desktop's proxy back, what of it is still ours by the address our marker
// records is given back (desktopProxyOwnership); the marker is removed in
// every case where one was found. A proxy the user or another program set
// stays as it is.

#include <QCoro/QCoroTask>

namespace kestivo {

class ProxyPlatform;
class WindowsSysProxyMarker;

/// true when the proxy, or our part of it, was turned off. Never raises.
QCoro::Task<bool> restoreSystemProxyAtSessionEnd(ProxyPlatform& platform, const WindowsSysProxyMarker& marker);

} // namespace kestivo
