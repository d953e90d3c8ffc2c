#pragma once

// The signed-in account's records as the rest of the client reads them, and
// the small load-state records of the plan and payment pages. The session
// notifier writes the records; sign-out empties them.

#include "account/models/domain_subscription.h"
#include "account/models/domain_user.h"
#include "account/providers/state_holder.h"
#include "common/date_time.h"
#include "common/holder_container.h"
#include "common/record.h"

#include <optional>

namespace kestivo::account {

/// Load state of the plan list and the payment page.
struct UIState {
    bool isLoading = false;
    /// A humanised failure, or a marker the writer chose.
    std::optional<QString> errorText;
    std::optional<DateTime> lastSuccessAt;
    KESTIVO_VALUE_RECORD(UIState, KESTIVO_FIELD(isLoading), KESTIVO_FIELD(errorText), KESTIVO_FIELD(lastSuccessAt))
};

using UserInfoHolder = StateHolder<std::optional<DomainUser>>;
using SubscriptionInfoHolder = StateHolder<std::optional<DomainSubscription>>;
using UIStateHolder = StateHolder<UIState>;

inline const Provider<UserInfoHolder> userInfoProvider { "userInfoProvider", [](HolderContainer&) {
                                                            return std::make_shared<UserInfoHolder>(std::nullopt);
                                                        } };
inline const Provider<SubscriptionInfoHolder> subscriptionInfoProvider {
    "subscriptionInfoProvider", [](HolderContainer&) { return std::make_shared<SubscriptionInfoHolder>(std::nullopt); }
};
inline const Provider<UIStateHolder> plansUIStateProvider { "plansUIStateProvider", [](HolderContainer&) {
                                                               return std::make_shared<UIStateHolder>(UIState {});
                                                           } };
inline const Provider<UIStateHolder> paymentUIStateProvider { "paymentUIStateProvider", [](HolderContainer&) {
                                                                 return std::make_shared<UIStateHolder>(UIState {});
                                                             } };
/// Whether a panel token was found at start; the application entry sets it
/// before the session notifier is first read.
inline const Provider<StateHolder<bool>> initialTokenProvider { "initialTokenProvider", [](HolderContainer&) {
                                                                   return std::make_shared<StateHolder<bool>>(false);
                                                               } };

} // namespace kestivo::account
