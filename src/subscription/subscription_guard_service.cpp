#include "subscription/subscription_guard_service.h"

namespace kestivo::subscription {

void SubscriptionGuardService::initialize(std::weak_ptr<GuardStateHandle> handle)
{
    m_handle = std::move(handle);
    m_hasHandle = true;
}

std::optional<SubscriptionGuardService::Snapshot> SubscriptionGuardService::read()
{
    if (!m_hasHandle)
        return std::nullopt;
    const std::shared_ptr<GuardStateHandle> handle = m_handle.lock();
    if (!handle) {
        m_log.warning(QStringLiteral("状态句柄已随页面销毁, 本次连接放行"));
        m_handle.reset();
        m_hasHandle = false;
        return std::nullopt;
    }
    Snapshot state { handle->authState(), handle->planRecord(), std::nullopt };
    if (const std::optional<Profile> profile = handle->currentProfile())
        state.header = profile->subscriptionInfo;
    return state;
}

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

SubscriptionGuardService& subscriptionGuardService()
{
    static SubscriptionGuardService instance;
    return instance;
}

} // namespace kestivo::subscription
