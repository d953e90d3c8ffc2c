/*
 * Connects the account session to the rest of the application through replaceable callbacks.
 * Installing sets the boot token flag and the account setup, then fills three application hooks;
 * serving fills SessionServices with calls into the controller and the global state. Each of the
 * two has a counterpart that empties its callbacks. Callbacks that need the holders or the
 * controller keep plain references or pointers, so the counterpart has to run before those objects
 * go away.
 */
#include "session_hooks.h"

#include "account/panel/panel_providers.h"
#include "account/providers/session_holders.h"
#include "account/services/routing_backend.h"
#include "account/session/board_user_auth_provider.h"
#include "account/storage/board_storage_service.h"
#include "app_controller.h"
#include "application_hooks.h"
#include "common/holder_container.h"
#include "global_state.h"
#include "providers/profiles.h"
#include "ui/router.h"
#include "vpn_lifecycle.h"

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
    // The captured reference lives in the lambda object, not in the coroutine frame. It is read
    // before the first suspension, so keep any later use of holders out of the code after
    // co_await.
    hooks.quickAuth
        = [&holders]() -> QCoro::Task<> { co_await holders.get(account::boardUserAuthProvider).quickAuth(); };
    hooks.isSignedIn = [&holders] { return holders.get(account::boardUserAuthProvider).state().isAuthenticated; };
}

reactive::Subscription routeFollowsSession(HolderContainer& holders, Router& router)
{
    return reactive::watch(holders.get(account::boardUserAuthProvider).node(),
                           [&router](const account::UserAuthState& before, const account::UserAuthState& next) {
                               // Other changes of the session state leave the route alone; only a
                               // flip of isAuthenticated reaches the router.
                               if (before.isAuthenticated != next.isAuthenticated)
                                   router.setSignedIn(next.isAuthenticated);
                           });
}

void serveSessionFromController(account::SessionServices& services, AppController& controller)
{
    AppController* c = &controller;
    services.holdBootstrapCore = [c](bool hold) { c->holdBootstrapCore(hold); };
    services.ensureBootstrapCore = [c] { return c->ensureBootstrapCore(); };
    services.disconnect = [c] { return c->updateStatus(false); };
    services.savePreferences = [c] { return c->savePreferencesNow(); };
    // appState() throws std::logic_error until GlobalState::initApp has run, so this must not be
    // asked earlier. The same holds for config() in currentProfileId.
    services.isConnected = [] { return globalState().appState().runTime.has_value(); };
    services.vpnStarted = [] {
        const auto& started = VpnLifecycleService::instance().startTime();
        // A start time that lies in the future does not count as started.
        return started && *started <= QDateTime::currentDateTime();
    };
    services.currentProfileId = [] { return globalState().config().currentProfileId.value_or(QString()); };
    services.profiles = [c] {
        QList<account::SessionProfile> list;
        for (const Profile& profile : c->holders().get(profilesProvider).state())
            list.append(account::SessionProfile { profile.id, profile.url });
        return list;
    };
}

// Mirrors serveSessionFromController member by member: a callback added there needs its reset
// here, or it would keep a pointer to a controller that may be gone.
void stopServingSession(account::SessionServices& services)
{
    services.holdBootstrapCore = nullptr;
    services.ensureBootstrapCore = nullptr;
    services.disconnect = nullptr;
    services.savePreferences = nullptr;
    services.isConnected = nullptr;
    services.vpnStarted = nullptr;
    services.currentProfileId = nullptr;
    services.profiles = nullptr;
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
