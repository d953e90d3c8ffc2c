#pragma once

// The account page in the application: the route "mine" (the "User Center"
// tab), its sheets and dialog, wired to the session, the panel client, the
// remote configuration and the interface's dialog, sheet and toast services.

#include "views/usercentre/mine_page_model.h"

namespace kestivo {

class Router;

/// The services of the running application.
MineServices mineServicesFor(HolderContainer& holders, Router& router);
/// Registers the page of the "mine" route.
void registerMinePage(Router& router, HolderContainer& holders);

} // namespace kestivo
