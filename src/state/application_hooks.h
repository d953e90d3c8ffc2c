#pragma once

// What the application view asks of neighbours that fill it at start-up: the
// exit and wake handling, the account session, the panel warm-up, deep links,
// updates and notices. An empty member is a neighbour that is not there; the
// view skips the call.

#include <QCoro/QCoroTask>

#include <functional>

namespace kestivo {

struct ApplicationHooks {
    /// After a resume from sleep: checks that the core still answers.
    std::function<void()> reverifyCoreAfterWake;
    /// A new network made the measured delays stale.
    std::function<void()> clearDelayCacheForNetworkChange;
    std::function<void()> updateLocalIp;
    /// Whether the panel session is signed in now. Empty: not signed in.
    std::function<bool()> isSignedIn;
    /// The panel session's quick check at start.
    std::function<QCoro::Task<>()> quickAuth;
    /// Prepares the panel client ahead of the first page that needs it.
    std::function<QCoro::Task<>()> warmUpPanel;
    /// Starts handling deep links.
    std::function<void()> initLink;
    /// The automatic update check (throttled by its owner).
    std::function<void()> checkForUpdates;
    /// Asks the notices to refresh when their last fetch is older than an hour.
    std::function<void()> refreshNoticesIfStale;
};

/// The process-wide hooks.
ApplicationHooks& applicationHooks();

} // namespace kestivo
