#pragma once

// What the application view asks of neighbours that fill it at start-up: the
// exit and wake handling, the account session, the panel warm-up, deep links,
// updates and notices. Each is filled through a registration that empties it
// when its owner goes; the start-up test names any left empty.

#include "common/late_hook.h"

#include <QCoro/QCoroTask>

namespace kestivo {

struct ApplicationHooks {
    HookSet hooks;
    /// After a resume from sleep: checks that the core still answers.
    LateHook<void()> reverifyCoreAfterWake { hooks, "reverifyCoreAfterWake", HookNeed::required };
    /// A new network made the measured delays stale.
    LateHook<void()> clearDelayCacheForNetworkChange { hooks, "clearDelayCacheForNetworkChange", HookNeed::required };
    LateHook<void()> updateLocalIp { hooks, "updateLocalIp", HookNeed::required };
    /// Whether the panel session is signed in now.
    LateHook<bool()> isSignedIn { hooks, "isSignedIn", HookNeed::required };
    /// The panel session's quick check at start.
    LateHook<QCoro::Task<>()> quickAuth { hooks, "quickAuth", HookNeed::required };
    /// Prepares the panel client ahead of the first page that needs it.
    LateHook<QCoro::Task<>()> warmUpPanel { hooks, "warmUpPanel", HookNeed::required };
    /// Starts handling deep links.
    LateHook<void()> initLink { hooks, "initLink", HookNeed::required };
    /// The automatic update check (throttled by its owner).
    LateHook<void()> checkForUpdates { hooks, "checkForUpdates", HookNeed::required };
    /// Asks the notices to refresh when their last fetch is older than an hour.
    LateHook<void()> refreshNoticesIfStale { hooks, "refreshNoticesIfStale", HookNeed::required };
};

/// The process-wide hooks.
ApplicationHooks& applicationHooks();

} // namespace kestivo
