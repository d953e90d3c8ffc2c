#pragma once

// What the subscription guard tests share: the state a view would lend the
// guard, set directly by the test, neighbours that do nothing, the
// panel-corrected clock the guard judges expiry by, and plan records.

#include "account/models/domain_subscription.h"
#include "account/session/user_auth_state.h"
#include "boardsdk/server_clock.h"
#include "common/date_time.h"
#include "models/profile.h"
#include "subscription/guard_state_handle.h"
#include "subscription/subscription_guard_service.h"

#include <optional>

namespace kestivo::test {

inline constexpr qint64 kDay = 86400;

struct LentGuardState : subscription::GuardStateHandle {
    account::UserAuthState auth;
    std::optional<account::DomainSubscription> plan;
    std::optional<Profile> profile;
    account::UserAuthState authState() const override { return auth; }
    std::optional<account::DomainSubscription> planRecord() const override { return plan; }
    std::optional<Profile> currentProfile() const override { return profile; }
};

/// Neighbours that answer nothing and change nothing: a test replaces the
/// ones it watches. The panel refresh and profile download end at once,
/// the import fails and the proxy is not running.
inline subscription::SubscriptionGuardService::Services inertGuardServices()
{
    return subscription::SubscriptionGuardService::Services {
        .refreshSubscriptionInfo = []() -> QCoro::Task<> { co_return; },
        .importSubscription = [](QString) -> QCoro::Task<bool> { co_return false; },
        .vpnRunning = [] { return false; },
        .disconnect = [] {},
        .showMessage = [](QString, QString, QString, bool) -> QCoro::Task<bool> { co_return false; },
        .showErrorToast = [](QString) {},
        .loadPlansIfEmpty = []() -> QCoro::Task<> { co_return; },
        .openPlans = [](std::optional<qint64>) {},
        .refreshProfile = []() -> QCoro::Task<> { co_return; },
        .nodesFailing = [](QString) {},
        .setExitCheckFailureCallback = [](std::function<QCoro::Task<>()>) {},
    };
}

/// Seconds since the epoch on the panel-corrected clock.
inline qint64 serverNow()
{
    return boardsdk::ServerClock::now().toSecsSinceEpoch();
}

/// A plan record: the plan, its end in seconds (none: no end), its
/// allowance and what was used of it (a quarter up, the rest down).
inline account::DomainSubscription planRecord(qint64 planId, std::optional<qint64> expiredAt = std::nullopt,
                                              qint64 limit = 0, qint64 used = 0)
{
    account::DomainSubscription p;
    p.planId = planId;
    p.transferLimit = limit;
    p.uploadedBytes = used / 4;
    p.downloadedBytes = used - used / 4;
    if (expiredAt)
        p.expiredAt = DateTime::fromMicrosecondsSinceEpoch(*expiredAt * 1'000'000);
    return p;
}

} // namespace kestivo::test
