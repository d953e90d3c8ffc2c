#pragma once

// The process-wide guard of the right to connect. Before every connect it
// gives a verdict from the data at hand (never waiting, never blocking on a
// plan record that has not arrived) and, when that blocks, asks the panel
// once more at most every 30 s. While connected it disconnects at the
// expiry on the panel's clock, when the traffic is used up or the account
// suspended, and when the panel confirms twice that there is no plan. A
// panel check that fails never makes it harsher.

#include "common/async/owner_token.h"
#include "common/async/scheduler.h"
#include "common/log/file_logger.h"
#include "common/required.h"
#include "subscription/guard_state_handle.h"
#include "subscription/subscription_prompt.h"
#include "subscription/subscription_status_service.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestivo::subscription {

class SubscriptionGuardService {
public:
    /// What the guard asks of its neighbours.
    struct Services {
        /// The session's silent account refresh, without re-import.
        Required<QCoro::Task<>()> refreshSubscriptionInfo;
        /// A forced import of the subscription address; false when it failed.
        Required<QCoro::Task<bool>(QString url)> importSubscription;
        /// The proxy runs (the application state has a run time).
        Required<bool()> vpnRunning;
        /// Starts a disconnect without waiting for it.
        Required<void()> disconnect;
        /// The message dialog; true when confirmed.
        Required<QCoro::Task<bool>(QString title, QString message, QString confirmText, bool cancelable)> showMessage;
        Required<void(QString text)> showErrorToast;
        /// Loads the plans list when it is empty.
        Required<QCoro::Task<>()> loadPlansIfEmpty;
        /// Goes to the plans page, preselecting the plan when one is given.
        Required<void(std::optional<qint64> planId)> openPlans;
        /// A fresh download of the current subscription after a status change.
        Required<QCoro::Task<>()> refreshProfile;
        /// The node change watcher's bulk-failure entry.
        Required<void(QString reason)> nodesFailing;
        /// Where the exit-address check reports that nothing got out.
        Required<void(std::function<QCoro::Task<>()> callback)> setExitCheckFailureCallback;
    };
    struct Timings {
        std::chrono::milliseconds freshCheckWindow { 30000 };
        std::chrono::milliseconds freshCheckLimit { 6000 };
        std::chrono::milliseconds reimportLimit { 25000 };
        std::chrono::milliseconds refreshPeriod { 300000 };
        std::chrono::milliseconds unreachableWindow { 60000 };
        /// Longer waits are armed in steps (a Qt timer holds about 24.8 days).
        std::chrono::milliseconds longestTimer { std::chrono::hours(24 * 24) };
    };

    /// Without neighbours until setServices(): verdicts are given, but
    /// nothing is asked of the panel, shown, imported or disconnected.
    SubscriptionGuardService();
    SubscriptionGuardService(Services services, Scheduler& scheduler);
    SubscriptionGuardService(Services services, Scheduler& scheduler, Timings timings);
    ~SubscriptionGuardService();
    SubscriptionGuardService(const SubscriptionGuardService&) = delete;
    SubscriptionGuardService& operator=(const SubscriptionGuardService&) = delete;

    void setServices(Services services) { m_services = std::move(services); }
    /// Back to no neighbours, as before setServices().
    void clearServices() { m_services.reset(); }

    /// Lends the guard a view's handle; the guard keeps it weakly, and
    /// registers itself for failed exit checks.
    void initialize(std::weak_ptr<GuardStateHandle> handle);

    /// None: allow. Otherwise the blocking status (expired, exhausted, no
    /// subscription or banned). Without a live handle: allow.
    std::optional<SubscriptionStatusResult> checkBeforeConnect();
    /// The local verdict, asked of the panel once more when it blocks.
    QCoro::Task<std::optional<SubscriptionStatusResult>> checkBeforeConnectFresh();
    /// The connect gate: true allows. A refused user-started connect gets
    /// the dialog; an automatic one only a log line.
    QCoro::Task<bool> enforceBeforeConnect(bool userInitiated);
    void promptBlockedConnect(const SubscriptionStatusResult& result);

    void startGuard();
    void stopGuard();
    void resetForLogout();
    bool isGuarding() const { return m_isGuarding; }
    std::optional<SubscriptionStatusType> lastStatus() const { return m_lastStatus; }

    /// The plan record changed to a present value.
    void onSubscriptionInfoChanged();
    /// The exit-address check found no way out while connected.
    QCoro::Task<> onNodeUnreachable();

    /// The profile's user-info header merged with the panel's plan record:
    /// the header's figures with the effective expiry, else the plan record's
    /// figures when it holds a plan. None without either.
    std::optional<SubscriptionInfo> effectiveSubscriptionInfo();
    /// The merged record's expiry in seconds since the epoch, 0 for none.
    qint64 currentLatestExpirySec();

private:
    struct Snapshot {
        account::UserAuthState auth;
        std::optional<account::DomainSubscription> plan;
        std::optional<SubscriptionInfo> header;
        std::optional<quint64> planReads;
    };
    /// Reads through the handle; none when there is none or it died with
    /// its view (then it is dropped, with a warning).
    std::optional<Snapshot> read();
    std::optional<SubscriptionStatusResult> checkBeforeConnectWith(const Snapshot& state) const;
    static std::optional<SubscriptionInfo> mergedInfo(const Snapshot& state);

    /// The status from the sign-in state and plan record alone.
    SubscriptionStatusType evaluateFromUserInfo();
    void startExpiryTimer();
    void armExpiryStep(qint64 expirySec, std::chrono::milliseconds left);
    void cancelExpiryTimer();
    void scheduleRefresh();
    QCoro::Task<> periodicRefresh();
    QCoro::Task<> confirmNoPlanThenDisconnect();
    void autoDisconnect(SubscriptionStatusType status, bool confirmed = false);
    /// True when a dialog went up.
    bool promptSubscriptionAction(SubscriptionStatusType type);
    QCoro::Task<> runPrompt(SubscriptionPrompt prompt);
    static QCoro::Task<> unreachableWhileAlive(SubscriptionGuardService* self, OwnerWatch watch);
    QCoro::Task<> navigateToRenew();
    QCoro::Task<> triggerProfileRefresh();

    std::optional<Services> m_services;
    Scheduler* m_scheduler;
    Timings m_timings;
    bool m_hasHandle = false;
    std::weak_ptr<GuardStateHandle> m_handle;
    std::shared_ptr<ScheduledCall> m_expiryTimer;
    std::shared_ptr<ScheduledCall> m_refreshTimer;
    bool m_isGuarding = false;
    std::optional<SubscriptionStatusType> m_lastStatus;
    bool m_endedPromptShown = false;
    bool m_unreachableCheckRunning = false;
    std::optional<Scheduler::TimePoint> m_lastUnreachableCheckAt;
    std::optional<Scheduler::TimePoint> m_lastFreshCheckAt;
    bool m_noPlanCheckRunning = false;
    FileLogger m_log { QStringLiteral("subscription_guard_service") };
    OwnerToken m_owner;
};

/// Created on first use, kept for the life of the process.
SubscriptionGuardService& subscriptionGuardService();

} // namespace kestivo::subscription
