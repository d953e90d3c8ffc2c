#pragma once

// The application hooks of the panel side: the panel start-up at launch, the
// session's quick check and its signed-in flag. They read the session from
// the view's holders, so they are filled by the view and emptied with it.

#include "common/late_hook.h"
#include "common/reactive.h"

namespace kestivo {

class AppController;
class HolderContainer;
class Router;

namespace account {
struct SessionServices;
}

/// Hands the session the token flag found at boot and the configuration-source
/// mode manager, then fills the panel warm-up, quickAuth and isSignedIn hooks
/// over the holders, for the life of the returned registrations.
[[nodiscard]] HookRegistrations installSessionHooks(HolderContainer& holders, bool initialToken);
/// The routes follow the session: a sign-in opens the home, a sign-out or an
/// expired token goes back to "/login".
reactive::Subscription routeFollowsSession(HolderContainer& holders, Router& router);
/// The session's calls into the controller and the process-wide services:
/// the bootstrap core, disconnect, preferences and flags, connection state,
/// the profiles (list, traffic, removal, reset), groups and delays, the
/// panel's forced start-up, the network settle wait and issue reports; for
/// the life of the returned registrations.
[[nodiscard]] HookRegistrations serveSessionFromController(account::SessionServices& services,
                                                           AppController& controller);

} // namespace kestivo
