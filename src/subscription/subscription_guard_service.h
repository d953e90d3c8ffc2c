#pragma once

// The process-wide guard of the right to connect. This file holds its local
// verdict: from the data already at hand, without asking the panel, may the
// proxy start? A verdict never waits and never makes enforcement harsher on
// missing data: a plan record that has not arrived yet never blocks.

#include "common/log/file_logger.h"
#include "subscription/guard_state_handle.h"
#include "subscription/subscription_status_service.h"

#include <memory>
#include <optional>

namespace kestivo::subscription {

class SubscriptionGuardService {
public:
    /// Lends the guard a view's handle; the guard keeps it weakly.
    void initialize(std::weak_ptr<GuardStateHandle> handle);

    /// None: allow. Otherwise the blocking status (expired, exhausted, no
    /// subscription or banned). Without a live handle: allow.
    std::optional<SubscriptionStatusResult> checkBeforeConnect();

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
    };
    /// Reads through the handle; none when there is none or it died with
    /// its view (then it is dropped, with a warning).
    std::optional<Snapshot> read();
    std::optional<SubscriptionStatusResult> checkBeforeConnectWith(const Snapshot& state) const;
    static std::optional<SubscriptionInfo> mergedInfo(const Snapshot& state);

    bool m_hasHandle = false;
    std::weak_ptr<GuardStateHandle> m_handle;
    FileLogger m_log { QStringLiteral("subscription_guard_service") };
};

/// Created on first use, kept for the life of the process.
SubscriptionGuardService& subscriptionGuardService();

} // namespace kestivo::subscription
