#pragma once

// The one session notifier of the process, made at its first read from the
// account storage that start-up installed and the wiring start-up hands in
// (configuration-source mode manager, the neighbours' services). Start-up
// calls quickAuth() on it once.

#include "account/session/board_user_auth_notifier.h"
#include "common/holder_container.h"

namespace kestivo::account {

struct BoardUserAuthSetup {
    std::shared_ptr<OssModeManager> modes;
};

/// Takes effect for a notifier made after the call.
void setBoardUserAuthSetup(BoardUserAuthSetup setup);

std::shared_ptr<BoardUserAuthNotifier> makeBoardUserAuthNotifier(HolderContainer& holders);

inline const Provider<BoardUserAuthNotifier> boardUserAuthProvider { "boardUserAuthProvider",
                                                                     makeBoardUserAuthNotifier };
/// The same provider under its second name.
inline const Provider<BoardUserAuthNotifier>& boardUserProvider = boardUserAuthProvider;

} // namespace kestivo::account
