#pragma once

// The support chat's visitor, read from the signed-in session: the user and
// subscription records, the session's e-mail, and the traffic figures of the
// subscription and the current profile.

#include "account/panel/chat_identity.h"

#include <optional>

namespace kestivo {

class HolderContainer;

account::ChatIdentitySources readChatIdentitySources(HolderContainer& holders);
/// None when no source holds an e-mail.
std::optional<account::ChatIdentity> readChatIdentity(HolderContainer& holders);

} // namespace kestivo
