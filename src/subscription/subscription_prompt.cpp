/*
 * Turns a status into the wording and buttons of a dialog, or into no prompt at all. The texts are
 * looked up during the call and stored as plain strings, so a prompt made before a language change
 * keeps its old wording. A prompt does not record which status it came from; a caller that needs
 * it later must keep it.
 */
#include "subscription/subscription_prompt.h"

#include "common/localized_text_source.h"
#include "common/text_keys.h"

namespace kestivo::subscription {

std::optional<SubscriptionPrompt> SubscriptionPrompt::forStatus(SubscriptionStatusType type)
{
    switch (type) {
    case SubscriptionStatusType::noSubscription:
        return SubscriptionPrompt { localizedText(msg::xboardNoAvailableSubscription),
                                    localizedText(msg::subscriptionNoSubscriptionDetail),
                                    localizedText(msg::xboardPurchaseSubscription), true, true };
    case SubscriptionStatusType::expired:
        return SubscriptionPrompt { localizedText(msg::subscriptionExpired), localizedText(msg::xboardRenewToContinue),
                                    localizedText(msg::xboardRenewPlan), true, true };
    case SubscriptionStatusType::exhausted:
        return SubscriptionPrompt { localizedText(msg::subscriptionTrafficExhausted),
                                    localizedText(msg::subscriptionTrafficExhaustedDetail),
                                    localizedText(msg::xboardRenewPlan), true, true };
    case SubscriptionStatusType::banned:
        return SubscriptionPrompt { localizedText(msg::xboardAccountBanned),
                                    localizedText(msg::xboardAccountBannedDetail), localizedText(msg::confirm), false,
                                    false };
    // Listed instead of a default label, so that a compiler can warn when a newly added status is
    // not handled here.
    case SubscriptionStatusType::valid:
    case SubscriptionStatusType::notLoggedIn:
        break;
    }
    return std::nullopt;
}

} // namespace kestivo::subscription
