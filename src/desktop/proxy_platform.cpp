/*
 * Gives the desktop's proxy back by asking desktopProxyOwnership whose it is and then making at
 * most one call to the platform.
 */
#include "desktop/proxy_platform.h"

namespace kestivo {

QCoro::Task<std::optional<bool>> ProxyPlatform::withdrawServers(QStringList)
{
    co_return std::nullopt;
}

QCoro::Task<ProxyRelease> releaseOwnedProxy(ProxyPlatform& platform, std::optional<OsProxy> os,
                                            QStringList ourAddresses)
{
    switch (desktopProxyOwnership(os, ourAddresses)) {
    case ProxyOwnership::notOurs:
        co_return ProxyRelease::untouched;
    case ProxyOwnership::ours: {
        // Comparing the optional with true makes false and none the same: either one is reported
        // as failed.
        const std::optional<bool> stopped = co_await platform.stopProxy();
        co_return stopped == true ? ProxyRelease::switchedOff : ProxyRelease::failed;
    }
    case ProxyOwnership::oursBeside: {
        // Dereferences os, so oursBeside must not be the answer for a setting that could not be
        // read.
        const QStringList schemes = schemesOf(*os, ourAddresses);
        const std::optional<bool> withdrawn = co_await platform.withdrawServers(schemes);
        co_return withdrawn == true ? ProxyRelease::oursWithdrawn : ProxyRelease::failed;
    }
    }
    co_return ProxyRelease::untouched;
}

} // namespace kestivo
