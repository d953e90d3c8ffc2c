#include "desktop/session_end_proxy_restore.h"

#include "common/log/ignored_failure.h"
#include "desktop/os_proxy.h"
#include "desktop/proxy_platform.h"
#include "desktop/windows_sys_proxy_marker.h"

namespace kestivo {

QCoro::Task<bool> restoreSystemProxyAtSessionEnd(ProxyPlatform& platform, const WindowsSysProxyMarker& marker)
{
    const auto marked = marker.current();
    if (!marked || marked->isEmpty())
        co_return false;
    bool turnedOff = false;
    try {
        const auto os = co_await platform.readOsSystemProxy();
        // Exactly our address: no trimming, no case folding, no partial match.
        if (os && os->enabled && os->server == *marked) {
            const auto stopped = co_await platform.stopProxy();
            turnedOff = stopped.value_or(false);
        }
    } catch (...) {
        logIgnoredFailure(u"sysproxy");
    }
    marker.clear();
    co_return turnedOff;
}

} // namespace kestivo
