#pragma once

// The home tab as the router shows it: its view model over the running
// controller, the session and the process-wide guard.

namespace kestivo {

class AppController;
class AutoLatencyService;
class NodeLineNotifier;
class ProfileImportNotifier;
class HolderContainer;
class Router;
struct AccountHomeServices;

/// The page's neighbours in the running application.
AccountHomeServices accountHomeServices(HolderContainer& holders, AppController& controller, Router& router);

/// The application's parts the home shares with other pages; null: none.
struct AccountHomeShared {
    ProfileImportNotifier* imports = nullptr;
    AutoLatencyService* latency = nullptr;
    NodeLineNotifier* nodeLine = nullptr;
};

/// Registers the home tab's page with the router; imports: the subscription
/// imports the node card follows; latency: the window's automatic latency
/// test; nodeLine: the node line the status names.
void registerAccountHomePage(Router& router, HolderContainer& holders, AppController& controller,
                             AccountHomeShared shared);

} // namespace kestivo
