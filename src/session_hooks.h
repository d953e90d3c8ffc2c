#pragma once

// The application hooks of the panel side: the panel start-up at launch, the
// session's quick check and its signed-in flag. They read the session from
// the view's holders, so they are filled by the view and emptied with it.

#include "common/reactive.h"

namespace kestivo {

class HolderContainer;
class Router;

/// Hands the session the token flag found at boot and the configuration-source
/// mode manager, then fills the panel warm-up, quickAuth and isSignedIn hooks
/// over the holders.
void installSessionHooks(HolderContainer& holders, bool initialToken);
/// The routes follow the session: a sign-in opens the home, a sign-out or an
/// expired token goes back to "/login".
reactive::Subscription routeFollowsSession(HolderContainer& holders, Router& router);
/// Empties the hooks installSessionHooks filled.
void clearSessionHooks();

} // namespace kestivo
