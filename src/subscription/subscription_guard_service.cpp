/*
 * Judges whether the signed-in account may use the connection, and ends a running one when that
 * right lapses. Each judgement starts from read(), which copies the session's state through a
 * weakly held handle; without a handle nothing is blocked. The connect path goes from
 * enforceBeforeConnect() through a local verdict to at most one panel query, while startGuard()
 * arms an expiry timer and a periodic refresh. Status changes, the expiry timer and failed exit
 * checks all end in autoDisconnect(), which stops the guard before it disconnects. Waits on
 * neighbours run through carryFlow() with m_owner, and state that may have changed meanwhile is
 * read again afterwards.
 */
#include "subscription/subscription_guard_service.h"

#include "boardsdk/server_clock.h"
#include "common/async/detached_task.h"
#include "common/async/neighbour_task.h"
#include "common/async/time_box.h"
#include "common/exception_text.h"
#include "subscription/subscription_prompt.h"
#include "subscription/traffic_usage.h"

#include <algorithm>

namespace kestivo::subscription {

namespace {

using std::chrono::milliseconds;

// Statuses that end a running connection without a second question. noSubscription is left out
// because onSubscriptionInfoChanged() has the panel confirm it first, and notLoggedIn because
// being signed out does not disconnect here.
bool isWorse(SubscriptionStatusType type)
{
    return type == SubscriptionStatusType::expired || type == SubscriptionStatusType::exhausted
        || type == SubscriptionStatusType::banned;
}

} // namespace

// m_services stays empty, so every path that needs a neighbour has to test it first. The timings
// are the defaults of Timings.
SubscriptionGuardService::SubscriptionGuardService()
    : m_scheduler(&Scheduler::system())
{ }

SubscriptionGuardService::SubscriptionGuardService(Services services, Scheduler& scheduler)
    : SubscriptionGuardService(std::move(services), scheduler, Timings {})
{ }

SubscriptionGuardService::SubscriptionGuardService(Services services, Scheduler& scheduler, Timings timings)
    : m_services(std::move(services))
    , m_scheduler(&scheduler)
    , m_timings(timings)
{ }

// Both timer callbacks capture this, so neither may stay armed past this point. They also test
// their owner watch before touching a member.
SubscriptionGuardService::~SubscriptionGuardService()
{
    cancelExpiryTimer();
    if (m_refreshTimer)
        m_refreshTimer->cancel();
}

// The exit check callback is registered only if services are present now, so setServices() has to
// come before this call. The callback carries an owner watch because whoever holds it may keep it
// longer than the guard lives.
void SubscriptionGuardService::initialize(std::weak_ptr<GuardStateHandle> handle)
{
    m_handle = std::move(handle);
    m_hasHandle = true;
    if (m_services) {
        m_services->setExitCheckFailureCallback(
            [this, watch = m_owner.watch()] { return unreachableWhileAlive(this, watch); });
    }
}

std::optional<SubscriptionGuardService::Snapshot> SubscriptionGuardService::read()
{
    // m_hasHandle tells "never lent" from "lent, then destroyed", which an expired weak pointer
    // alone cannot. Only the second case logs a warning, and it does so once, since the flag is
    // cleared below.
    if (!m_hasHandle)
        return std::nullopt;
    // The locked pointer keeps the handle alive until the snapshot is complete, so all its fields
    // come from the same view.
    const std::shared_ptr<GuardStateHandle> handle = m_handle.lock();
    if (!handle) {
        m_log.warning(QStringLiteral("状态句柄已随页面销毁, 本次连接放行"));
        m_handle.reset();
        m_hasHandle = false;
        return std::nullopt;
    }
    Snapshot state { handle->authState(), handle->planRecord(), std::nullopt, handle->planRecordReads() };
    if (const std::optional<Profile> profile = handle->currentProfile())
        state.header = saneHeader(profile->subscriptionInfo);
    return state;
}

// The header's traffic figures win over the plan record's, but the expiry is always the one worked
// out from both. A header that already carries that expiry is returned unchanged. With an empty
// header, a plan record counts only if its planId is above 0; otherwise there is nothing to judge.
std::optional<SubscriptionInfo> SubscriptionGuardService::mergedInfo(const Snapshot& state)
{
    const qint64 expire = effectiveExpireSeconds(state.plan, state.header);
    if (state.header && state.header->isNotEmpty()) {
        if (state.header->expire == expire)
            return state.header;
        return state.header->copyWith([expire](SubscriptionInfo& info) { info.expire = expire; });
    }
    if (state.plan && state.plan->planId > 0) {
        SubscriptionInfo info;
        info.upload = state.plan->uploadedBytes;
        info.download = state.plan->downloadedBytes;
        info.total = state.plan->transferLimit;
        info.expire = expire;
        return info;
    }
    return std::nullopt;
}

std::optional<SubscriptionInfo> SubscriptionGuardService::effectiveSubscriptionInfo()
{
    const std::optional<Snapshot> state = read();
    if (!state)
        return std::nullopt;
    return mergedInfo(*state);
}

// 0 stands both for no data and for a record without an expiry. startExpiryTimer() arms nothing
// for it, and the expiry callback sees it as no extension.
qint64 SubscriptionGuardService::currentLatestExpirySec()
{
    const std::optional<SubscriptionInfo> info = effectiveSubscriptionInfo();
    return info ? info->expire : 0;
}

std::optional<SubscriptionStatusResult> SubscriptionGuardService::checkBeforeConnect()
{
    const std::optional<Snapshot> state = read();
    if (!state)
        return std::nullopt;
    return checkBeforeConnectWith(*state);
}

// Judges one snapshot without reading again, so the caller can go on to compare that same snapshot
// with a later one. A session that is not signed in is let through here; this gate covers only the
// subscription.
std::optional<SubscriptionStatusResult> SubscriptionGuardService::checkBeforeConnectWith(const Snapshot& state) const
{
    if (!state.auth.isAuthenticated)
        return std::nullopt;
    const std::optional<SubscriptionInfo> info = mergedInfo(state);
    if (!info) {
        // Only a loaded plan record that says "no plan" blocks; one that has
        // not arrived yet, or arrives while the session still loads, does not.
        const bool headerEmpty = !state.header || !state.header->isNotEmpty();
        if (state.plan && !state.auth.isLoading && headerEmpty && state.plan->planId <= 0) {
            auto result = subscriptionStatusService.checkSubscriptionStatus(state.plan, std::nullopt, state.auth);
            m_log.info(QStringLiteral("本地判定拒绝连接: ") + enumText(result.type()));
            return result;
        }
        return std::nullopt;
    }
    auto result = subscriptionStatusService.checkSubscriptionStatus(state.plan, info, state.auth);
    // The cases name each status without a default, so the compiler can warn when a new one is
    // added and not sorted into blocking or allowing.
    switch (result.type()) {
    case SubscriptionStatusType::expired:
    case SubscriptionStatusType::exhausted:
    case SubscriptionStatusType::noSubscription:
    case SubscriptionStatusType::banned:
        m_log.info(QStringLiteral("本地判定拒绝连接: ") + enumText(result.type()));
        return result;
    case SubscriptionStatusType::valid:
    case SubscriptionStatusType::notLoggedIn:
        break;
    }
    return std::nullopt;
}

// Only a blocking local verdict costs a panel query; an allowing one returns at once. A confirmed
// refresh replaces the verdict with a new local judgement, and anything less keeps the old one. If
// the new data allows the connect, the subscription is imported again first, because the stored
// data was out of date.
QCoro::Task<std::optional<SubscriptionStatusResult>> SubscriptionGuardService::checkBeforeConnectFresh()
{
    const std::optional<Snapshot> snapshot = read();
    std::optional<SubscriptionStatusResult> local = snapshot ? checkBeforeConnectWith(*snapshot) : std::nullopt;
    if (!local || !m_hasHandle)
        co_return local;
    const Scheduler::TimePoint now = m_scheduler->now();
    // With the default window of 30 s, a refusal confirmed at 0 s makes an attempt at 10 s return
    // its local verdict unasked, while one at 30 s asks again, since the comparison is strict.
    if (m_lastFreshCheckAt && now - *m_lastFreshCheckAt < m_timings.freshCheckWindow)
        co_return local;
    const std::optional<Scheduler::TimePoint> before = m_lastFreshCheckAt;
    // Stamped before the wait, so a second connect attempt during the query falls inside the
    // window and does not start another one.
    m_lastFreshCheckAt = now;
    m_log.info(QStringLiteral("本地判定将拒绝连接 (") + enumText(local->type())
               + QStringLiteral("), 先向面板确认一次"));
    bool refreshed = false;
    if (m_services) {
        try {
            // A session gone meanwhile confirmed nothing.
            refreshed = co_await carryFlow(
                m_owner, withTimeout(neighbourStep(m_services->refreshSubscriptionInfo()), m_timings.freshCheckLimit));
        } catch (const std::exception& e) {
            m_log.warning(QStringLiteral("面板确认失败, 以本地数据为准: ") + QString::fromUtf8(e.what()));
        }
    }
    // A refresh can finish normally without new data, so the read counter decides. With 7 reads
    // before and 7 after, the panel was not reached and the local verdict stands; 8 after counts
    // as an answer. When the handle gives no counter, the finished refresh alone is accepted.
    if (refreshed && snapshot->planReads) {
        // The session keeps the old record when the panel was not reached;
        // a sign-out meanwhile is judged afresh below.
        const std::optional<Snapshot> after = read();
        refreshed = after && (after->planReads != snapshot->planReads || !after->auth.isAuthenticated);
    }
    if (!refreshed) {
        // A failed check must not use up the window.
        m_lastFreshCheckAt = before;
        co_return local;
    }
    std::optional<SubscriptionStatusResult> fresh = checkBeforeConnect();
    if (fresh)
        co_return fresh;
    m_log.info(QStringLiteral("面板最新数据显示套餐有效, 本地数据已过期"));
    // Read again because the refresh may have brought a new subscription address. An import that
    // fails, times out or has no address is at most logged; the connect still goes ahead on the
    // panel's verdict.
    std::optional<Snapshot> state = read();
    const QString url = state && state->plan ? state->plan->subscribeUrl : QString();
    if (!url.isEmpty() && m_services) {
        bool imported = false;
        try {
            // An import service gone meanwhile imported nothing.
            const std::optional<bool> done = co_await carryFlow(
                m_owner, withTimeout(neighbourResult(m_services->importSubscription(url)), m_timings.reimportLimit));
            imported = done.value_or(false);
        } catch (const std::exception& e) {
            m_log.warning(QStringLiteral("强制导入订阅失败: ") + QString::fromUtf8(e.what()));
        }
        if (!imported)
            m_log.warning(QStringLiteral("强制导入订阅未成功, 仍然继续连接"));
    }
    co_return fresh;
}

QCoro::Task<bool> SubscriptionGuardService::enforceBeforeConnect(bool userInitiated)
{
    std::optional<SubscriptionStatusResult> verdict = co_await checkBeforeConnectFresh();
    if (!verdict)
        co_return true;
    m_log.info(QStringLiteral("订阅守卫阻止了 VPN 启动: ") + enumText(verdict->type())
               + (userInitiated ? QString() : QStringLiteral(" (自动连接, 不弹窗)")));
    if (userInitiated)
        promptBlockedConnect(*verdict);
    co_return false;
}

// A status without a dialog of its own falls back to a toast, so a refused connect started by the
// user still shows something.
void SubscriptionGuardService::promptBlockedConnect(const SubscriptionStatusResult& result)
{
    if (!m_services)
        return;
    if (!promptSubscriptionAction(result.type()))
        m_services->showErrorToast(result.title());
}

// The result says only that a dialog was started, not how it was answered; the answer is handled
// in the detached runPrompt().
bool SubscriptionGuardService::promptSubscriptionAction(SubscriptionStatusType type)
{
    if (!m_services)
        return false;
    const std::optional<SubscriptionPrompt> prompt = SubscriptionPrompt::forStatus(type);
    if (!prompt)
        return false;
    detachTask(runPrompt(*prompt));
    return true;
}

// The prompt is taken by value so that it lives in the coroutine frame; the caller's copy is gone
// while the dialog is still open.
QCoro::Task<> SubscriptionGuardService::runPrompt(SubscriptionPrompt prompt)
{
    // The dialog is up once this returns its first suspension; the caller
    // does not wait for the answer.
    if (!m_services)
        co_return;
    QCoro::Task<bool> shown
        = m_services->showMessage(prompt.title, prompt.message, prompt.confirmText, prompt.cancelable);
    const bool confirmed = co_await carryFlow(m_owner, std::move(shown));
    if (confirmed && prompt.leadsToPlans)
        co_await navigateToRenew();
}

// Static, with the guard passed as a plain pointer, so the watch can be tested before anything is
// read through self. A callback arriving after the guard's end then does nothing.
QCoro::Task<> SubscriptionGuardService::unreachableWhileAlive(SubscriptionGuardService* self, OwnerWatch watch)
{
    if (!watch.gone())
        co_await self->onNodeUnreachable();
}

// The plan to preselect comes from the plan record, or from the sign-in state when no record has
// arrived. An id of 0 opens the page without a selection and skips loading the list.
QCoro::Task<> SubscriptionGuardService::navigateToRenew()
{
    const std::optional<Snapshot> state = read();
    qint64 planId = 0;
    if (state && state->plan)
        planId = state->plan->planId;
    else if (state && state->auth.subscriptionInfo)
        planId = state->auth.subscriptionInfo->planId;
    if (planId > 0 && m_services) {
        try {
            // OwnerGone must go on upwards: the code after the catch reads m_services, which no
            // longer exists then. Other failures are dropped and the page opens regardless.
            co_await carryFlow(m_owner, neighbourStep(m_services->loadPlansIfEmpty()));
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {
            // The plans page loads them itself.
        }
    }
    // Tested again because clearServices() may have run during the wait.
    if (!m_services)
        co_return;
    m_services->openPlans(planId > 0 ? std::optional(planId) : std::nullopt);
}

// The flags are set before the timers because startExpiryTimer() may find the expiry already past
// and disconnect on the spot. stopGuard() would then return early if m_isGuarding were still
// false, and a leftover m_endedPromptShown would suppress the dialog.
void SubscriptionGuardService::startGuard()
{
    if (m_isGuarding)
        return;
    m_isGuarding = true;
    m_endedPromptShown = false;
    m_log.info(QStringLiteral("订阅守卫已启动"));
    startExpiryTimer();
    scheduleRefresh();
}

// m_endedPromptShown is left as it is, so a later disconnect in the same run does not prompt
// twice; only startGuard() clears it.
void SubscriptionGuardService::stopGuard()
{
    if (!m_isGuarding)
        return;
    m_isGuarding = false;
    cancelExpiryTimer();
    if (m_refreshTimer) {
        m_refreshTimer->cancel();
        m_refreshTimer.reset();
    }
    m_lastStatus.reset();
    m_log.info(QStringLiteral("订阅守卫已停止"));
}

void SubscriptionGuardService::resetForLogout()
{
    stopGuard();
    // Needed although stopGuard() clears it too: that call returns early when the guard is off,
    // and autoDisconnect() leaves a status behind after stopping. Without this, the next account
    // would be compared with the previous one's status.
    m_lastStatus.reset();
}

// A one-shot call that arms its successor before starting the refresh, so a slow or failing
// refresh does not delay or end the series. The watch is tested before m_isGuarding, which is a
// member of the guard.
void SubscriptionGuardService::scheduleRefresh()
{
    m_refreshTimer = m_scheduler->callAfter(m_timings.refreshPeriod, [this, watch = m_owner.watch()] {
        if (watch.gone() || !m_isGuarding)
            return;
        scheduleRefresh();
        detachTask(periodicRefresh());
    });
}

// Only fetches; no verdict is drawn here. Failures are logged and leave the connection up until
// the next round.
QCoro::Task<> SubscriptionGuardService::periodicRefresh()
{
    if (!m_isGuarding)
        co_return;
    const std::optional<Snapshot> state = read();
    if (!state || !state->auth.isAuthenticated || !m_services)
        co_return;
    m_log.info(QStringLiteral("定时刷新订阅信息"));
    try {
        co_await carryFlow(m_owner, neighbourStep(m_services->refreshSubscriptionInfo()));
    } catch (const std::exception& e) {
        m_log.warning(QStringLiteral("定时刷新订阅信息失败: ") + QString::fromUtf8(e.what()));
    }
}

void SubscriptionGuardService::cancelExpiryTimer()
{
    if (m_expiryTimer) {
        m_expiryTimer->cancel();
        m_expiryTimer.reset();
    }
}

// Replaces any earlier timer, so it can be called again whenever the expiry may have moved. The
// time left is measured against the panel's clock; a negative value disconnects at once, while
// exactly 0 still goes through the timer.
void SubscriptionGuardService::startExpiryTimer()
{
    cancelExpiryTimer();
    const qint64 expirySec = currentLatestExpirySec();
    if (expirySec == 0)
        return;
    const qint64 leftMs = boardsdk::ServerClock::now().msecsTo(QDateTime::fromMSecsSinceEpoch(expirySec * 1000));
    if (leftMs < 0) {
        m_log.info(QStringLiteral("订阅已过期, 立即断开"));
        autoDisconnect(SubscriptionStatusType::expired);
        return;
    }
    m_log.info(QStringLiteral("订阅到期计时器已设置: %1 分钟后").arg(leftMs / 60000));
    armExpiryStep(expirySec, milliseconds(leftMs));
}

// Splits a long wait into steps of at most longestTimer. With the default of 24 days, 60 days left
// run as 24, 24 and 12; only the last step has a rest of 0 and acts on the expiry.
void SubscriptionGuardService::armExpiryStep(qint64 expirySec, milliseconds left)
{
    const milliseconds step = std::min(left, m_timings.longestTimer);
    m_expiryTimer = m_scheduler->callAfter(step, [this, watch = m_owner.watch(), expirySec, rest = left - step] {
        if (watch.gone())
            return;
        if (rest > milliseconds(0)) {
            armExpiryStep(expirySec, rest);
            return;
        }
        m_expiryTimer.reset();
        // The subscription may have been renewed while the timer ran. Only an expiry later than
        // the one it was armed for restarts it; an equal, earlier or absent one (0) disconnects.
        if (currentLatestExpirySec() > expirySec) {
            m_log.info(QStringLiteral("订阅到期时间已延后, 重新计时"));
            startExpiryTimer();
            return;
        }
        m_log.info(QStringLiteral("订阅已到期, 断开连接"));
        autoDisconnect(SubscriptionStatusType::expired);
        detachTask(triggerProfileRefresh());
    });
}

// The order decides which status is reported when several apply: a banned account with an expired
// plan is banned, and an expired plan with no traffic left is expired. The profile's header plays
// no part. Without a handle the answer is valid, so missing data does not end a connection.
SubscriptionStatusType SubscriptionGuardService::evaluateFromUserInfo()
{
    const std::optional<Snapshot> state = read();
    if (!state)
        return SubscriptionStatusType::valid;
    if (!state->auth.isAuthenticated)
        return SubscriptionStatusType::notLoggedIn;
    if (state->auth.userInfo && state->auth.userInfo->banned)
        return SubscriptionStatusType::banned;
    if (!state->plan || state->plan->planId < 1)
        return SubscriptionStatusType::noSubscription;
    if (state->plan->expiredAt && isSubscriptionExpired(state->plan->expiredAt->toQDateTime()))
        return SubscriptionStatusType::expired;
    const TrafficUsage usage = TrafficUsage::resolve(state->plan);
    // Reaching the limit exactly counts as used up. A total of 0 is never exhausted, as otherwise
    // 0 used of 0 would disconnect.
    if (usage.total() > 0 && usage.used() >= usage.total())
        return SubscriptionStatusType::exhausted;
    return SubscriptionStatusType::valid;
}

// Records the new status, ends the connection if needed and downloads the profile again when the
// status differs from the last one. The first status after a reset has nothing to differ from, so
// it causes no download. That download does not depend on the guard running.
void SubscriptionGuardService::onSubscriptionInfoChanged()
{
    const SubscriptionStatusType status = evaluateFromUserInfo();
    // Copied first, because autoDisconnect() below rewrites m_lastStatus.
    const std::optional<SubscriptionStatusType> previous = m_lastStatus;
    m_lastStatus = status;
    if (isWorse(status) && m_isGuarding) {
        m_log.info(QStringLiteral("订阅状态变差, 断开 VPN: ") + enumText(status));
        autoDisconnect(status);
    } else if (status == SubscriptionStatusType::noSubscription && m_isGuarding) {
        detachTask(confirmNoPlanThenDisconnect());
    }
    if (previous && *previous != status) {
        m_log.info(QStringLiteral("订阅状态变化: ") + enumText(*previous) + QStringLiteral(" -> ") + enumText(status));
        detachTask(triggerProfileRefresh());
    }
    // autoDisconnect() has cleared m_isGuarding if it ran, so the timer is set anew only for a
    // connection that stays up, using the possibly changed expiry.
    if (m_isGuarding)
        startExpiryTimer();
}

// A missing plan can be a passing state of the record, so the panel is asked before the connection
// is ended. m_noPlanCheckRunning keeps repeated changes, including one caused by this very
// refresh, from starting a second check.
QCoro::Task<> SubscriptionGuardService::confirmNoPlanThenDisconnect()
{
    if (m_noPlanCheckRunning || !m_hasHandle || !m_services)
        co_return;
    m_noPlanCheckRunning = true;
    std::exception_ptr failure;
    try {
        const std::optional<Snapshot> before = read();
        const std::optional<account::DomainSubscription> previous = before ? before->plan : std::nullopt;
        const std::optional<quint64> readsBefore = before ? before->planReads : std::nullopt;
        co_await carryFlow(m_owner, neighbourStep(m_services->refreshSubscriptionInfo()));
        const std::optional<Snapshot> after = read();
        // The panel repeating the same record is a confirmation; a read
        // that never got through leaves the record as it was and is not.
        const bool answered = after && (after->planReads != readsBefore || after->plan != previous);
        if (!after || !after->plan || !answered) {
            // The guard may have been stopped and the record replaced during the wait, so both are
            // tested again before disconnecting.
            m_log.info(QStringLiteral("确认无套餐时未取得新数据, 不断开"));
        } else if (m_isGuarding && evaluateFromUserInfo() == SubscriptionStatusType::noSubscription) {
            m_log.info(QStringLiteral("面板确认账户无套餐, 断开 VPN"));
            autoDisconnect(SubscriptionStatusType::noSubscription, true);
        }
    } catch (const OwnerGone&) {
        // Passed on so that the lines after the catch do not write to members of a destroyed
        // guard.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        m_log.warning(QStringLiteral("确认无套餐失败, 不断开: ") + exceptionText(failure));
    m_noPlanCheckRunning = false;
}

void SubscriptionGuardService::autoDisconnect(SubscriptionStatusType status, bool confirmed)
{
    // The guard stops first, so a stopGuard() that follows from the disconnect finds nothing to
    // do. It also clears m_lastStatus, which is why the status is stored after it.
    stopGuard();
    m_lastStatus = status;
    if (m_services && m_services->vpnRunning()) {
        m_services->disconnect();
        m_log.info(QStringLiteral("因订阅状态断开 VPN: ") + enumText(status));
    }
    // One dialog per guard run is enough, and an unconfirmed noSubscription gets none. The flag is
    // set only if a dialog really went up, so a status without one does not use up the chance.
    if (m_endedPromptShown || (status == SubscriptionStatusType::noSubscription && !confirmed))
        return;
    if (promptSubscriptionAction(status))
        m_endedPromptShown = true;
}

// A dead exit may mean a lapsed plan or just a bad node, and the refreshed record decides which. A
// worse status disconnects; with any other, nodesFailing() is told. If the refresh fails or no
// plan record is there, neither happens.
QCoro::Task<> SubscriptionGuardService::onNodeUnreachable()
{
    if (!m_hasHandle || !m_isGuarding || m_unreachableCheckRunning)
        co_return;
    // A rate limit on the local steady clock: the panel's clock moves with
    // every date header, and one found behind would hold the checks back.
    const Scheduler::TimePoint now = m_scheduler->now();
    // With the default 60 s window, a check at 0 s makes a report at 40 s return at once, and one
    // at 60 s checks again.
    if (m_lastUnreachableCheckAt && now - *m_lastUnreachableCheckAt < m_timings.unreachableWindow)
        co_return;
    const std::optional<Snapshot> state = read();
    if (!state || !state->auth.isAuthenticated || !m_services)
        co_return;
    m_unreachableCheckRunning = true;
    // Unlike the check before a connect, a failed query keeps this stamp, so repeated exit
    // failures on a broken network do not query the panel each time.
    m_lastUnreachableCheckAt = now;
    m_log.info(QStringLiteral("出口检测失败, 向面板确认套餐是否欠费或过期"));
    std::exception_ptr failure;
    try {
        co_await carryFlow(m_owner, neighbourStep(m_services->refreshSubscriptionInfo()));
        const std::optional<Snapshot> after = read();
        if (after && after->plan) {
            const SubscriptionStatusType status = evaluateFromUserInfo();
            if (isWorse(status) && m_isGuarding) {
                m_lastStatus = status;
                autoDisconnect(status);
            } else if (m_isGuarding && m_services) {
                m_services->nodesFailing(QStringLiteral("出口探不到"));
            }
        }
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        m_log.warning(QStringLiteral("出口检测后的面板确认失败, 可能只是网络问题, 不按欠费处理: ")
                      + exceptionText(failure));
    m_unreachableCheckRunning = false;
}

// The snapshot is read only to make sure the handle's view still exists; its values are not used.
// A failed download is logged and changes nothing in the guard.
QCoro::Task<> SubscriptionGuardService::triggerProfileRefresh()
{
    if (!m_hasHandle || !m_services)
        co_return;
    const std::optional<Snapshot> state = read();
    if (!state)
        co_return;
    try {
        co_await carryFlow(m_owner, neighbourStep(m_services->refreshProfile()));
    } catch (const std::exception& e) {
        m_log.warning(QStringLiteral("订阅状态变化后的重新下载失败: ") + QString::fromUtf8(e.what()));
    }
}

// The instance starts without services or a handle, so until setServices() and initialize() have
// run, in that order, it lets every connect through.
SubscriptionGuardService& subscriptionGuardService()
{
    static SubscriptionGuardService instance;
    return instance;
}

} // namespace kestivo::subscription
