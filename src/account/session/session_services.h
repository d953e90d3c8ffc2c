#pragma once

// What the session needs of the rest of the client, which sits above the
// account layer: the controller (bootstrap core, connection, profiles,
// preferences), the subscription import and its guards, the account home's
// per-user state, proxy chains, panel initialisation and the network gate.
// The application fills these at start-up through registrations that empty
// them when it goes; the start-up test names any required one left empty.

#include "common/late_hook.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kestivo::account {

struct SessionProfile {
    QString id;
    /// The subscription address; empty for a local file.
    QString url;
};

/// The current profile's subscription header figures (bytes; expiry in
/// seconds since the epoch, 0 when unknown).
struct ProfileTraffic {
    QString url;
    qint64 upload = 0;
    qint64 download = 0;
    qint64 total = 0;
    qint64 expire = 0;
};

struct ImportSnapshot {
    bool isImporting = false;
    QString currentUrl;
    bool lastSucceeded = false;
    /// Milliseconds since the epoch of the last successful import.
    std::optional<qint64> lastSuccessMs;
};

/// Panel initialisation after a forced refresh.
struct PanelInitOutcome {
    bool ready = false;
    QString errorMessage;
};

struct SessionServices {
    HookSet hooks;

    // Controller.
    LateHook<void(bool hold)> holdBootstrapCore { hooks, "holdBootstrapCore", HookNeed::required };
    LateHook<QCoro::Task<>()> ensureBootstrapCore { hooks, "ensureBootstrapCore", HookNeed::required };
    LateHook<QCoro::Task<>()> disconnect { hooks, "disconnect", HookNeed::required };
    LateHook<QCoro::Task<>()> savePreferences { hooks, "savePreferences", HookNeed::required };
    /// A connection runs (the application's run time is set).
    LateHook<bool()> isConnected { hooks, "isConnected", HookNeed::required };
    /// The VPN lifecycle's start time is set and lies in the past.
    LateHook<bool()> vpnStarted { hooks, "vpnStarted", HookNeed::required };
    LateHook<QString()> currentProfileId { hooks, "currentProfileId", HookNeed::required };
    LateHook<std::optional<ProfileTraffic>()> currentProfileTraffic { hooks, "currentProfileTraffic",
                                                                      HookNeed::required };
    LateHook<QList<SessionProfile>()> profiles { hooks, "profiles", HookNeed::required };
    LateHook<QCoro::Task<>(QString id)> deleteProfile { hooks, "deleteProfile", HookNeed::required };
    /// Keeps a local profile but forgets its update time, subscription info
    /// and selections.
    LateHook<QCoro::Task<>(QString id)> resetLocalProfile { hooks, "resetLocalProfile", HookNeed::required };
    /// Empties the core's proxy groups and the delay data.
    LateHook<void()> clearGroupsAndDelays { hooks, "clearGroupsAndDelays", HookNeed::required };
    /// Every member of every current proxy group, group after group.
    LateHook<QStringList()> groupProxyNames { hooks, "groupProxyNames", HookNeed::required };
    LateHook<QCoro::Task<>(QStringList names)> delayTest { hooks, "delayTest", HookNeed::required };
    LateHook<bool(QString key)> getFlag { hooks, "getFlag", HookNeed::required };
    LateHook<void(QString key, bool value)> setFlag { hooks, "setFlag", HookNeed::required };
    LateHook<QCoro::Task<>(QStringList nodeLines)> reconcileNodeLines { hooks, "reconcileNodeLines",
                                                                        HookNeed::required };
    /// The application home directory; optional: appHomeDir() when empty (tests give a private one).
    LateHook<QString()> homeDir { hooks, "homeDir", HookNeed::optional };

    // Subscription import and enforcement.
    LateHook<QCoro::Task<>(QString url, bool forceRefresh)> importSubscription { hooks, "importSubscription",
                                                                                 HookNeed::required };
    LateHook<void()> cancelImport { hooks, "cancelImport", HookNeed::required };
    LateHook<ImportSnapshot()> importState { hooks, "importState", HookNeed::required };
    LateHook<void()> resetNodeChangeWatcher { hooks, "resetNodeChangeWatcher", HookNeed::required };
    LateHook<void()> checkNodeChanges { hooks, "checkNodeChanges", HookNeed::required };
    LateHook<void()> resetSubscriptionGuard { hooks, "resetSubscriptionGuard", HookNeed::required };
    LateHook<void()> startSubscriptionGuard { hooks, "startSubscriptionGuard", HookNeed::required };
    /// Whether the address pool needs a fresh discovery.
    LateHook<QCoro::Task<bool>()> subscribeUrlPoolIsStale { hooks, "subscribeUrlPoolIsStale", HookNeed::required };
    LateHook<QCoro::Task<>()> discoverSubscribeUrls { hooks, "discoverSubscribeUrls", HookNeed::required };
    LateHook<QCoro::Task<>()> clearSubscribeUrlPool { hooks, "clearSubscribeUrlPool", HookNeed::required };

    // Account home and chains.
    LateHook<void()> clearLatencyCache { hooks, "clearLatencyCache", HookNeed::required };
    LateHook<QCoro::Task<>()> clearNoticeUserState { hooks, "clearNoticeUserState", HookNeed::required };
    LateHook<void()> invalidateNotices { hooks, "invalidateNotices", HookNeed::required };
    LateHook<QCoro::Task<>()> clearChainSelection { hooks, "clearChainSelection", HookNeed::required };

    // Panel start-up, support chat, network.
    LateHook<QCoro::Task<PanelInitOutcome>()> refreshPanelInitialization { hooks, "refreshPanelInitialization",
                                                                           HookNeed::required };
    LateHook<void()> preWarmSupportChat { hooks, "preWarmSupportChat", HookNeed::required };
    /// True when it had to wait for the network to settle.
    LateHook<QCoro::Task<bool>()> waitNetworkSettled { hooks, "waitNetworkSettled", HookNeed::required };
    LateHook<void(QString issue, QString detail)> reportIssue { hooks, "reportIssue", HookNeed::required };
};

} // namespace kestivo::account
