#pragma once

// The dialog that explains why the proxy may not run and offers the way out:
// buy or renew a plan, or (for a suspended account) only acknowledge.

#include "subscription/subscription_status_service.h"

#include <QString>

#include <optional>

namespace kestivo::subscription {

struct SubscriptionPrompt {
    QString title;
    QString message;
    QString confirmText;
    bool cancelable = true;
    /// Confirming leads to the plans page.
    bool leadsToPlans = true;

    /// None for valid and not-signed-in statuses: nothing to explain.
    static std::optional<SubscriptionPrompt> forStatus(SubscriptionStatusType type);
};

} // namespace kestivo::subscription
