#pragma once

// What the session needs of the rest of the client, which sits above the
// account layer: the controller (bootstrap core, connection, profiles,
// preferences), the subscription import and its guards, the account home's
// per-user state, proxy chains, panel initialisation and the network gate.
// The application fills these at start-up; an empty entry does nothing (a
// query answers "nothing there").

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
    // Controller.
    std::function<void(bool hold)> holdBootstrapCore;
    std::function<QCoro::Task<>()> ensureBootstrapCore;
    std::function<QCoro::Task<>()> disconnect;
    std::function<QCoro::Task<>()> savePreferences;
    /// A connection runs (the application's run time is set).
    std::function<bool()> isConnected;
    /// The VPN lifecycle's start time is set and lies in the past.
    std::function<bool()> vpnStarted;
    std::function<QString()> currentProfileId;
    std::function<std::optional<ProfileTraffic>()> currentProfileTraffic;
    std::function<QList<SessionProfile>()> profiles;
    std::function<QCoro::Task<>(QString id)> deleteProfile;
    /// Keeps a local profile but forgets its update time, subscription info
    /// and selections.
    std::function<QCoro::Task<>(QString id)> resetLocalProfile;
    /// Empties the core's proxy groups and the delay data.
    std::function<void()> clearGroupsAndDelays;
    /// Every member of every current proxy group, group after group.
    std::function<QStringList()> groupProxyNames;
    std::function<QCoro::Task<>(QStringList names)> delayTest;
    std::function<bool(QString key)> getFlag;
    std::function<void(QString key, bool value)> setFlag;
    std::function<QCoro::Task<>(QStringList nodeLines)> reconcileNodeLines;
    /// The application home directory; appHomeDir() when empty.
    std::function<QString()> homeDir;

    // Subscription import and enforcement.
    std::function<QCoro::Task<>(QString url, bool forceRefresh)> importSubscription;
    std::function<void()> cancelImport;
    std::function<ImportSnapshot()> importState;
    std::function<void()> resetNodeChangeWatcher;
    std::function<void()> checkNodeChanges;
    std::function<void()> resetSubscriptionGuard;
    std::function<void()> startSubscriptionGuard;
    /// Whether the address pool needs a fresh discovery.
    std::function<QCoro::Task<bool>()> subscribeUrlPoolIsStale;
    std::function<QCoro::Task<>()> discoverSubscribeUrls;
    std::function<QCoro::Task<>()> clearSubscribeUrlPool;

    // Account home and chains.
    std::function<void()> clearLatencyCache;
    std::function<QCoro::Task<>()> clearNoticeUserState;
    std::function<void()> invalidateNotices;
    std::function<QCoro::Task<>()> clearChainSelection;

    // Panel start-up, support chat, network.
    std::function<QCoro::Task<PanelInitOutcome>()> refreshPanelInitialization;
    std::function<void()> preWarmSupportChat;
    /// True when it had to wait for the network to settle.
    std::function<QCoro::Task<bool>()> waitNetworkSettled;
    std::function<void(QString issue, QString detail)> reportIssue;
};

} // namespace kestivo::account
