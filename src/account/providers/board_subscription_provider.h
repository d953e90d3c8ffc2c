#pragma once

// The plans on sale, ready for display: only visible plans, in the panel's
// sort order. Loaded once the user is signed in and the panel side is ready,
// kept for 10 minutes, reloaded on demand; a network-looking failure is tried
// once more after 800 ms. The plans page's load state (loading, error, last
// success) lives in plansUIStateProvider, and a failed load keeps the old
// list on display beside its error.

#include "account/models/domain_plan.h"
#include "account/panel/initialization_state.h"
#include "account/providers/session_holders.h"
#include "account/session/user_auth_state.h"
#include "boardsdk/plan_api.h"
#include "common/async/owner_token.h"
#include "common/async/scheduler.h"
#include "common/holder_container.h"
#include "common/log/file_logger.h"
#include "common/reactive.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace kestivo::account {

class BoardSubscriptionNotifier {
public:
    struct Sources {
        std::function<QCoro::Task<QList<boardsdk::PlanModel>>()> fetchPlans;
        /// Makes the next fetchPlans ask the panel anew.
        std::function<void()> invalidatePlans;
        /// None when the panel knows no such plan.
        std::function<QCoro::Task<std::optional<boardsdk::PlanModel>>(qint64 id)> fetchPlan;
        std::shared_ptr<reactive::Value<UserAuthState>> auth;
        std::shared_ptr<reactive::Value<InitializationState>> initialization;
        std::shared_ptr<UIStateHolder> uiState;
        /// Local wall clock of the last-success time.
        std::function<DateTime()> now = [] { return DateTime::now(); };
        Scheduler* scheduler = &Scheduler::system();
    };

    /// Starts empty; loads right after construction when signed in and ready.
    explicit BoardSubscriptionNotifier(Sources sources);
    ~BoardSubscriptionNotifier();
    BoardSubscriptionNotifier(const BoardSubscriptionNotifier&) = delete;
    BoardSubscriptionNotifier& operator=(const BoardSubscriptionNotifier&) = delete;

    const QList<DomainPlan>& state() const { return m_plans->get(); }
    std::shared_ptr<reactive::Value<QList<DomainPlan>>> node() const { return m_plans; }

    /// Never fails: a failure ends up in the load state.
    QCoro::Task<> loadPlans();
    /// Forgets the freshness, then loads.
    QCoro::Task<> refreshPlans();
    /// Refreshes when stale and no load is running.
    QCoro::Task<> autoRefreshIfNeeded();
    /// One plan, visible or not; none when absent or on failure.
    QCoro::Task<std::optional<DomainPlan>> fetchPlanByIdRemote(qint64 planId);
    /// No successful load yet, or more than 10 whole minutes since it.
    bool needsRefresh() const;

private:
    void clearPlans();
    bool signedIn() const;
    bool ready() const;
    QCoro::Task<> load();

    Sources m_sources;
    std::shared_ptr<reactive::Source<QList<DomainPlan>>> m_plans;
    std::vector<reactive::Subscription> m_watches;
    std::shared_ptr<ScheduledCall> m_initialLoad;
    /// Moves on each clear, so that a load overtaken by sign-out writes nothing.
    quint64 m_generation = 0;
    FileLogger m_log { QStringLiteral("board_subscription_provider") };
    OwnerToken m_owner;
};

/// Runs fetch; after a failure whose text looks like the network's, waits
/// 800 ms, runs the retry hook and fetches once more. Other failures pass on.
template <typename T>
QCoro::Task<T> fetchWithOneRetry(std::function<QCoro::Task<T>()> fetch, std::function<void()> retryHook,
                                 Scheduler& scheduler);

/// The sources over the application's holders and panel-side start-up.
BoardSubscriptionNotifier::Sources boardSubscriptionSources(HolderContainer& holders);

inline const Provider<BoardSubscriptionNotifier> boardSubscriptionProvider {
    "boardSubscriptionProvider",
    [](HolderContainer& holders) {
        return std::make_shared<BoardSubscriptionNotifier>(boardSubscriptionSources(holders));
    }
};

} // namespace kestivo::account
