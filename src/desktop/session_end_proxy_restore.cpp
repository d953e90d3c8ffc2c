/*
 * Reads the marked address, lets releaseOwnedProxy give back what matches it in the current
 * setting, then clears the marker.
 */
#include "desktop/session_end_proxy_restore.h"

#include "common/log/ignored_failure.h"
#include "desktop/proxy_platform.h"
#include "desktop/windows_sys_proxy_marker.h"

namespace kestivo {

QCoro::Task<bool> restoreSystemProxyAtSessionEnd(ProxyPlatform& platform, const WindowsSysProxyMarker& marker)
{
    const auto marked = marker.current();
    // Without a marked address nothing can be shown to be ours, so the desktop is not even read.
    if (!marked || marked->isEmpty())
        co_return false;
    bool turnedOff = false;
    try {
        const auto os = co_await platform.readOsSystemProxy();
        const QStringList ours { *marked };
        const ProxyRelease released = co_await releaseOwnedProxy(platform, os, ours);
        turnedOff = released == ProxyRelease::switchedOff || released == ProxyRelease::oursWithdrawn;
    } catch (...) {
        logIgnoredFailure(u"sysproxy");
    }
    // Stands after the catch so that it is also reached when reading or releasing throws.
    marker.clear();
    co_return turnedOff;
}

} // namespace kestivo
