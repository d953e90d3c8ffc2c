#pragma once

// The tools pages in the application: the route of the tools page, and the
// services its view models use, taken from the controller, the core facade
// and the interface's dialog, sheet and toast services.

#include "views/tools/tools_services.h"

namespace kestivo {

class AppController;
class Router;

/// The services of the running application.
ToolsServices toolsServicesFor(AppController& controller, HolderContainer& holders, Router& router);
/// Registers the page of the "tools" route.
void registerToolsPages(Router& router, std::function<ToolsServices()> services);

} // namespace kestivo
