#pragma once

// What the subscription guard reads of the application's state: the sign-in
// state, the panel's plan record and the current profile. A mounted view
// lends the handle (the account home page); the guard keeps only a weak
// reference, so once the view is gone a read finds the handle dead and the
// guard stands aside rather than acting on state nobody shows.

#include "account/models/domain_subscription.h"
#include "account/session/user_auth_state.h"
#include "models/profile.h"

#include <optional>

namespace kestivo::subscription {

class GuardStateHandle {
public:
    virtual ~GuardStateHandle() = default;
    virtual account::UserAuthState authState() const = 0;
    virtual std::optional<account::DomainSubscription> planRecord() const = 0;
    virtual std::optional<Profile> currentProfile() const = 0;
    /// Plan records read in from the panel so far; it moves on with every
    /// read that got through, even one that changed nothing. None: not
    /// counted (then only a changed record shows a read got through).
    virtual std::optional<quint64> planRecordReads() const { return std::nullopt; }
};

} // namespace kestivo::subscription
