#pragma once

// The invitation page's registration and the running parts it reaches: the
// one invitation notifier, the site-address lookup, the configuration's
// addresses, the clipboard and the dialog service.

namespace kestivo {

class HolderContainer;
class Router;
struct InvitePageDeps;

InvitePageDeps invitePageDepsFor(HolderContainer& holders);
void registerInvitePage(Router& router, HolderContainer& holders);

} // namespace kestivo
