#pragma once

// The home tab as the router shows it: its view model over the running
// controller, the session and the process-wide guard.

namespace kestivo {

class AppController;
class ProfileImportNotifier;
class HolderContainer;
class Router;
struct AccountHomeServices;

/// The page's neighbours in the running application.
AccountHomeServices accountHomeServices(HolderContainer& holders, AppController& controller, Router& router);

/// Registers the home tab's page with the router; imports: the subscription
/// imports the node card follows (null: none).
void registerAccountHomePage(Router& router, HolderContainer& holders, AppController& controller,
                             ProfileImportNotifier* imports);

} // namespace kestivo
