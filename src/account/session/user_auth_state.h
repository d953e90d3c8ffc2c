#pragma once

// The published session: whether a panel token is held, the account records,
// and the last failure with its sanitised detail. Two exact texts in
// errorMessage mark states the pages react to: PARTIAL_LOGIN (signed in, but
// the records could not be loaded) and TOKEN_EXPIRED (the cold-start token
// check was refused).

#include "account/models/domain_subscription.h"
#include "account/models/domain_user.h"
#include "boardsdk/subscription_api.h"
#include "boardsdk/user_api.h"
#include "common/record.h"

#include <optional>

namespace kestivo::account {

inline const QString kPartialLogin = QStringLiteral("PARTIAL_LOGIN");
inline const QString kTokenExpired = QStringLiteral("TOKEN_EXPIRED");

struct UserAuthState {
    bool isAuthenticated = false;
    bool isInitialized = false;
    std::optional<QString> email;
    bool isLoading = false;
    std::optional<QString> errorMessage;
    std::optional<QString> errorDetail;
    std::optional<DomainUser> userInfo;
    std::optional<DomainSubscription> subscriptionInfo;

    KESTIVO_VALUE_RECORD(UserAuthState, KESTIVO_FIELD(isAuthenticated), KESTIVO_FIELD(isInitialized),
                         KESTIVO_FIELD(email), KESTIVO_FIELD(isLoading), KESTIVO_FIELD(errorMessage),
                         KESTIVO_FIELD(errorDetail), KESTIVO_FIELD(userInfo), KESTIVO_FIELD(subscriptionInfo))
};

/// Signed in, but the account records did not load.
bool isAccountDataLoadFailed(const UserAuthState& state);
/// PARTIAL_LOGIN ends once both records were obtained.
bool shouldClearPartialLogin(const std::optional<QString>& errorMessage, bool gotSubscription, bool gotUser);
/// The subscription was reset at the panel: the uuids differ (both known),
/// else the tokens of both addresses differ.
bool subscriptionResetDetected(const QString& newUrl, const QString& newUuid, const QString& oldUrl,
                               const std::optional<QString>& oldUuid);
/// No plan, expired, or a limited allowance used up (a zero limit is unlimited).
bool subscriptionUnusable(const std::optional<DomainSubscription>& subscription);

DomainUser mapUser(const boardsdk::UserModel& user);
DomainSubscription mapSubscription(const boardsdk::SubscriptionModel& subscription);

} // namespace kestivo::account
