#include "session_hooks.h"

#include "account/panel/panel_providers.h"
#include "account/providers/session_holders.h"
#include "account/services/routing_backend.h"
#include "account/session/board_user_auth_provider.h"
#include "account/storage/board_storage_service.h"
#include "application_hooks.h"
#include "common/holder_container.h"
#include "ui/router.h"

namespace kestivo {

void installSessionHooks(HolderContainer& holders, bool initialToken)
{
    // The session reads the flag when it is first made.
    holders.get(account::initialTokenProvider).setState(initialToken);
    // Sign-in and registration pick the configuration source per account.
    // The storage service lives for the process; the manager only borrows it.
    std::shared_ptr<account::BoardStorageService> storage(std::shared_ptr<void> {},
                                                          &account::AccountStorageProviders::storageService());
    account::BoardUserAuthSetup setup;
    setup.modes
        = std::make_shared<account::OssModeManager>(storage, std::make_shared<account::SupabaseRoutingBackend>());
    account::setBoardUserAuthSetup(std::move(setup));
    ApplicationHooks& hooks = applicationHooks();
    hooks.warmUpPanel = []() -> QCoro::Task<> { co_await account::initializationProvider()->initialize(); };
    hooks.quickAuth
        = [&holders]() -> QCoro::Task<> { co_await holders.get(account::boardUserAuthProvider).quickAuth(); };
    hooks.isSignedIn = [&holders] { return holders.get(account::boardUserAuthProvider).state().isAuthenticated; };
}

reactive::Subscription routeFollowsSession(HolderContainer& holders, Router& router)
{
    return reactive::watch(holders.get(account::boardUserAuthProvider).node(),
                           [&router](const account::UserAuthState& before, const account::UserAuthState& next) {
                               if (before.isAuthenticated != next.isAuthenticated)
                                   router.setSignedIn(next.isAuthenticated);
                           });
}

void clearSessionHooks()
{
    ApplicationHooks& hooks = applicationHooks();
    hooks.warmUpPanel = nullptr;
    hooks.quickAuth = nullptr;
    hooks.isSignedIn = nullptr;
    account::setBoardUserAuthSetup({});
}

} // namespace kestivo
