/*
 * Collects what the chat needs to know about the user from the account, subscription, profile and
 * session holders, and passes it to buildChatIdentity. The result is a snapshot: later changes in
 * the holders need a new call.
 */
#include "views/chat/chat_identity_reader.h"

#include "account/providers/session_holders.h"
#include "account/session/board_user_auth_provider.h"
#include "state/holders/state_selectors.h"
#include "subscription/traffic_usage.h"

namespace kestivo {

account::ChatIdentitySources readChatIdentitySources(HolderContainer& holders)
{
    account::ChatIdentitySources sources;
    const std::optional<account::DomainUser>& user = holders.get(account::userInfoProvider).state();
    const std::optional<account::DomainSubscription>& plan = holders.get(account::subscriptionInfoProvider).state();
    // User and plan are read independently, and a missing one leaves its fields at their defaults.
    if (user) {
        sources.userEmail = user->email;
        sources.balanceCents = user->balanceInCents;
    }
    if (plan) {
        sources.hasSubscription = true;
        sources.subscriptionEmail = plan->email;
        sources.planName = plan->planName;
        // Local time comes before the date is taken, since the day can differ: 23:00 UTC is
        // already the next day at UTC+2.
        if (plan->expiredAt)
            sources.expiry = plan->expiredAt->toQDateTime().toLocalTime().date();
        const std::optional<Profile> profile = holders.use(currentProfileProvider)->get();
        // The profile's figures go in beside the plan's, or nullopt when there is no profile.
        const auto usage
            = subscription::TrafficUsage::resolve(plan, profile ? profile->subscriptionInfo : std::nullopt);
        sources.traffic = account::TrafficFigures { static_cast<double>(usage.total()), usage.progress(),
                                                    usage.formattedRemaining() };
    }
    sources.sessionEmail = holders.get(account::boardUserProvider).state().email;
    return sources;
}

std::optional<account::ChatIdentity> readChatIdentity(HolderContainer& holders)
{
    return account::buildChatIdentity(readChatIdentitySources(holders));
}

} // namespace kestivo
