#pragma once

// The network check in the application: the route "net_check" (the account
// page's network-check row), over the system resolver, Qt's network access,
// the connection's start time and the core's mixed port.

namespace kestivo {

class HolderContainer;
class Router;

/// Registers the page of the "net_check" route.
void registerNetCheckPage(Router& router, HolderContainer& holders);

} // namespace kestivo
