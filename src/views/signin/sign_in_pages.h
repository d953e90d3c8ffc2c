#pragma once

// The signed-out pages of the route table, made over the process's session,
// panel start-up and stored credentials.

namespace kestivo {

class HolderContainer;
class Router;

/// Registers the sign-in page (and the pages it leads to) with the router.
void registerSignInPages(Router& router, HolderContainer& holders);

} // namespace kestivo
