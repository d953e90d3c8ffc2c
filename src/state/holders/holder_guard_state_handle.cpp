/*
 * Answers each question from the holder container at the moment of the call and caches nothing, so
 * two calls can differ if a holder changed in between.
 */
#include "state/holders/holder_guard_state_handle.h"

#include "account/providers/session_holders.h"
#include "account/session/board_user_auth_provider.h"
#include "state/holders/state_selectors.h"

namespace kestivo {

account::UserAuthState HolderGuardStateHandle::authState() const
{
    return m_holders.get(account::boardUserProvider).state();
}

std::optional<account::DomainSubscription> HolderGuardStateHandle::planRecord() const
{
    return m_holders.get(account::subscriptionInfoProvider).state();
}

std::optional<Profile> HolderGuardStateHandle::currentProfile() const
{
    // The result is copied out while the temporary pointer still holds the selector's node.
    return m_holders.use(currentProfileProvider)->get();
}

std::optional<quint64> HolderGuardStateHandle::planRecordReads() const
{
    return m_holders.get(account::boardUserProvider).subscriptionReads();
}

} // namespace kestivo
