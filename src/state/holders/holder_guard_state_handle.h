#pragma once

// The subscription guard's handle over the application's holder container:
// the sign-in state and plan record of the account's holders, the current
// profile of the state layer's selectors.

#include "common/holder_container.h"
#include "subscription/guard_state_handle.h"

namespace kestivo {

class HolderGuardStateHandle : public subscription::GuardStateHandle {
public:
    explicit HolderGuardStateHandle(HolderContainer& holders)
        : m_holders(holders)
    { }
    account::UserAuthState authState() const override;
    std::optional<account::DomainSubscription> planRecord() const override;
    std::optional<Profile> currentProfile() const override;
    std::optional<quint64> planRecordReads() const override;

private:
    HolderContainer& m_holders;
};

} // namespace kestivo
