#pragma once

// The signed-in devices page in the application: the route "/mine/devices",
// wired to the panel client, this installation's id, the session's silent
// refresh, the remote configuration and the dialog and toast services.

namespace kestivo {

class HolderContainer;
class Router;

/// Registers the page of the "/mine/devices" route.
void registerLoginDevicesPage(Router& router, HolderContainer& holders);

} // namespace kestivo
