/*
 * Keeps the list of visible plans in a reactive node and its loading, error and last-success
 * record in a shared UI state holder. Sign-in and readiness changes start loadPlans, which checks
 * sign-in and freshness before handing over to load. That fetches with one retry, maps, filters
 * and sorts, then publishes the list and the load state. Freshness is read from the UI state
 * holder, so resetting that record is what forces a reload. Sign-out moves a generation counter,
 * and a load that finds it moved writes nothing.
 */
#include "account/providers/board_subscription_provider.h"

#include "account/panel/panel_providers.h"
#include "account/providers/account_data_providers.h"
#include "account/providers/plan_mapping.h"
#include "account/session/board_user_auth_provider.h"
#include "common/exception_text.h"
#include "common/humanize_error.h"
#include "common/localized_text_source.h"
#include "common/text_keys.h"

#include <algorithm>

namespace kestivo::account {

namespace {

constexpr std::chrono::milliseconds kRetryWait { 800 };
constexpr qint64 kFreshMinutes = 10;

} // namespace

// The first failure is kept as an exception_ptr because co_await is not allowed inside a catch
// handler; the wait and the second fetch therefore come after it. A failure of the second fetch
// goes straight to the caller.
template <typename T>
QCoro::Task<T> fetchWithOneRetry(std::function<QCoro::Task<T>()> fetch, std::function<void()> retryHook,
                                 Scheduler& scheduler)
{
    std::exception_ptr failure;
    try {
        T first = co_await fetch();
        co_return first;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!looksLikeNetworkFailure(exceptionText(failure)))
        std::rethrow_exception(failure);
    co_await sleepOn(scheduler, kRetryWait);
    if (retryHook)
        retryHook();
    T second = co_await fetch();
    co_return second;
}

// The template body exists only in this source file, so other files can link against it just for
// the result types instantiated here.
template QCoro::Task<QList<boardsdk::PlanModel>>
fetchWithOneRetry(std::function<QCoro::Task<QList<boardsdk::PlanModel>>()>, std::function<void()>, Scheduler&);

BoardSubscriptionNotifier::BoardSubscriptionNotifier(Sources sources)
    : m_sources(std::move(sources))
    , m_plans(reactive::Source<QList<DomainPlan>>::make())
{
    // Together with the auth watch this covers both orders: signed in first, then ready, loads
    // here; ready first, then signed in, loads in the other.
    m_watches.push_back(reactive::watch(m_sources.initialization,
                                        [this](const InitializationState& before, const InitializationState& now) {
                                            const bool becameReady = now.status == InitializationStatus::ready
                                                && before.status != InitializationStatus::ready;
                                            if (becameReady && signedIn())
                                                detachTask(loadPlans());
                                        }));
    m_watches.push_back(reactive::watch(m_sources.auth, [this](const UserAuthState& before, const UserAuthState& now) {
        if (!now.isAuthenticated) {
            clearPlans();
            return;
        }
        if (!before.isAuthenticated && ready())
            detachTask(loadPlans());
    }));
    // Both watches act on a transition, so conditions already met at construction need their own
    // start. The call is deferred through the scheduler, and the owner watch keeps it from
    // touching a notifier that has gone.
    if (signedIn() && ready()) {
        m_initialLoad = m_sources.scheduler->callAfter(std::chrono::milliseconds(0), [this, watch = m_owner.watch()] {
            if (!watch.gone())
                detachTask(loadPlans());
        });
    }
}

BoardSubscriptionNotifier::~BoardSubscriptionNotifier()
{
    if (m_initialLoad)
        m_initialLoad->cancel();
}

bool BoardSubscriptionNotifier::signedIn() const
{
    return m_sources.auth->get().isAuthenticated;
}

bool BoardSubscriptionNotifier::ready() const
{
    return m_sources.initialization->get().status == InitializationStatus::ready;
}

bool BoardSubscriptionNotifier::needsRefresh() const
{
    // The time lives in the shared UI state, not in this object: whatever writes a state without
    // it also makes the list stale.
    const std::optional<DateTime>& last = m_sources.uiState->state().lastSuccessAt;
    if (!last)
        return true;
    // Integer division drops the seconds: 10 min 59 s gives 10, which is still fresh, and 11 min 0
    // s gives 11, which is stale.
    const qint64 elapsedUs = m_sources.now().microsecondsSinceEpoch() - last->microsecondsSinceEpoch();
    return elapsedUs / 60'000'000 > kFreshMinutes;
}

QCoro::Task<> BoardSubscriptionNotifier::loadPlans()
{
    if (!signedIn()) {
        m_plans->set({});
        m_sources.uiState->setState(UIState { false, localizedText(msg::loginFirst), std::nullopt });
        co_return;
    }
    // An empty list is loaded again however recent the last success, so a panel that offered no
    // visible plan is asked on each call.
    if (!state().isEmpty() && !needsRefresh()) {
        m_log.info(QStringLiteral("套餐列表缓存有效（< 10min），跳过重新请求"));
        co_return;
    }
    co_await load();
}

QCoro::Task<> BoardSubscriptionNotifier::load()
{
    // Taken before the first suspension, to be compared after the await with whatever clearPlans
    // has done in between.
    const quint64 generation = m_generation;
    // Also drops the last-success time, so needsRefresh stays true until a success writes a new
    // one.
    m_sources.uiState->setState(UIState { true, std::nullopt, std::nullopt });
    // Without this the provider could answer with a list it already holds. The same function is
    // the retry hook, so the second attempt also asks anew.
    m_sources.invalidatePlans();
    std::exception_ptr failure;
    QList<DomainPlan> plans;
    try {
        std::function<QCoro::Task<QList<boardsdk::PlanModel>>()> fetch = m_sources.fetchPlans;
        std::function<void()> retryHook = m_sources.invalidatePlans;
        QList<boardsdk::PlanModel> fetched = co_await carryFlow(
            m_owner, fetchWithOneRetry<QList<boardsdk::PlanModel>>(fetch, retryHook, *m_sources.scheduler));
        for (const auto& plan : fetched) {
            DomainPlan mapped = mapPlan(plan);
            if (mapped.isVisible)
                plans.append(std::move(mapped));
        }
        // Plans without a sort value go last; equal values keep the panel's order.
        std::stable_sort(plans.begin(), plans.end(), [](const DomainPlan& a, const DomainPlan& b) {
            // With sort values 2, none, 1 the result is 1, 2, none. Two plans without a value
            // compare as equal, which the ordering needs to be valid.
            if (a.sort && b.sort)
                return *a.sort < *b.sort;
            return a.sort.has_value() && !b.sort.has_value();
        });
    } catch (const OwnerGone&) {
        // The notifier is gone, so the code below, which uses its members, must not run.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // clearPlans has already written the empty list and a blank load state; writing here would
    // bring back the plans of a session that ended.
    if (generation != m_generation)
        co_return;
    if (failure) {
        m_log.warning(QStringLiteral("加载套餐列表失败: ") + exceptionText(failure));
        // No success time is written, so the next loadPlans tries again at once even though the
        // old list is still there.
        m_sources.uiState->setState(UIState { false, humanizeError(failure), std::nullopt });
        co_return;
    }
    // Counted before the list is moved away.
    const qsizetype count = plans.size();
    m_plans->set(std::move(plans));
    m_sources.uiState->setState(UIState { false, std::nullopt, m_sources.now() });
    m_log.info(QStringLiteral("套餐列表已加载, 可见套餐 %1 个").arg(count));
}

QCoro::Task<> BoardSubscriptionNotifier::refreshPlans()
{
    m_log.info(QStringLiteral("强制刷新套餐列表"));
    // The blank state has no success time, which gets loadPlans past its cache check.
    m_sources.uiState->setState(UIState {});
    co_await loadPlans();
}

QCoro::Task<> BoardSubscriptionNotifier::autoRefreshIfNeeded()
{
    if (needsRefresh() && !m_sources.uiState->state().isLoading)
        co_await refreshPlans();
}

// Makes a single attempt without the retry, and leaves both the published list and the load state
// alone.
QCoro::Task<std::optional<DomainPlan>> BoardSubscriptionNotifier::fetchPlanByIdRemote(qint64 planId)
{
    try {
        const std::optional<boardsdk::PlanModel> plan = co_await carryFlow(m_owner, m_sources.fetchPlan(planId));
        if (!plan)
            co_return std::nullopt;
        co_return mapPlan(*plan);
    } catch (const std::exception& e) {
        m_log.warning(QStringLiteral("远程获取套餐 ") + QString::number(planId) + QStringLiteral(" 失败: ")
                      + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

void BoardSubscriptionNotifier::clearPlans()
{
    m_log.info(QStringLiteral("清空套餐列表"));
    ++m_generation;
    m_plans->set({});
    m_sources.uiState->setState(UIState {});
}

// The functions capture the container by reference, so it must outlive the returned sources and
// every task they started.
BoardSubscriptionNotifier::Sources boardSubscriptionSources(HolderContainer& holders)
{
    BoardSubscriptionNotifier::Sources sources;
    sources.fetchPlans = [&holders]() -> QCoro::Task<QList<boardsdk::PlanModel>> {
        // Held across the await, since the provider lives only while somebody holds it.
        auto read = holders.use(getPlansProvider);
        QList<boardsdk::PlanModel> plans = co_await read->future();
        co_return plans;
    };
    sources.invalidatePlans = [&holders] { holders.use(getPlansProvider)->invalidate(); };
    sources.fetchPlan = [&holders](qint64 id) -> QCoro::Task<std::optional<boardsdk::PlanModel>> {
        auto read = holders.use(getPlanProvider, id);
        std::optional<boardsdk::PlanModel> plan = co_await read->future();
        co_return plan;
    };
    sources.auth = holders.get(boardUserAuthProvider).node();
    sources.initialization = initializationProvider()->source();
    sources.uiState = holders.shared(plansUIStateProvider);
    return sources;
}

} // namespace kestivo::account
