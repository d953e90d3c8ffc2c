/*
 * Joins the account session to the rest of the application in both directions. installSessionHooks
 * lets the application call the session, serveSessionFromController lets the session call the
 * controller and process-wide services, and routeFollowsSession passes sign-in changes to the
 * router. The lambdas keep plain references or pointers to the holders, router and controller, so
 * these must outlive the registrations and the subscription. Most values are looked up when a hook
 * is called, so the session gets the current state and not that of the installation.
 */
#include "app/boot/session_hooks.h"

#include "account/panel/customer_service_helper.h"
#include "account/panel/panel_providers.h"
#include "account/providers/session_holders.h"
#include "account/services/routing_backend.h"
#include "account/session/board_user_auth_provider.h"
#include "account/storage/board_storage_service.h"
#include "app/connect/vpn_lifecycle.h"
#include "app/controller/app_controller.h"
#include "app/nodes/delay_batch.h"
#include "common/async/detached_task.h"
#include "common/async/network_transition_gate.h"
#include "common/holder_container.h"
#include "common/log/crash_reporter.h"
#include "common/storage/key_value_store.h"
#include "state/application_hooks.h"
#include "state/global_state.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/profiles.h"
#include "ui/router.h"

namespace kestivo {

// The token flag and the setup are put in place before any hook that reaches the session is
// filled, because the hooks may create it. The storage pointer uses the aliasing constructor with
// an empty owner: its use count is 0 and nothing is deleted when the last copy goes.
HookRegistrations installSessionHooks(HolderContainer& holders, bool initialToken)
{
    // The session reads the flag when it is first made.
    holders.get(account::initialTokenProvider).setState(initialToken);
    // Sign-in and registration pick the configuration source per account.
    // The storage service lives for the process; the manager only borrows it.
    std::shared_ptr<account::BoardStorageService> storage(std::shared_ptr<void> {},
                                                          &account::AccountStorageProviders::storageService());
    account::BoardUserAuthSetup setup;
    // The session is looked up inside the lambda, when the pool has to be cleared. Fetching it
    // here would create it before its own setup has been stored.
    setup.modes = std::make_shared<account::OssModeManager>(
        storage, std::make_shared<account::SupabaseRoutingBackend>(),
        [&holders] { return holders.get(account::boardUserAuthProvider).services().clearSubscribeUrlPool(); });
    account::setBoardUserAuthSetup(std::move(setup));
    ApplicationHooks& hooks = applicationHooks();
    HookRegistrations registrations;
    registrations.push_back(
        hooks.warmUpPanel.set([]() -> QCoro::Task<> { co_await account::initializationProvider()->initialize(); }));
    registrations.push_back(hooks.quickAuth.set(
        [&holders]() -> QCoro::Task<> { co_await holders.get(account::boardUserAuthProvider).quickAuth(); }));
    registrations.push_back(hooks.isSignedIn.set(
        [&holders] { return holders.get(account::boardUserAuthProvider).state().isAuthenticated; }));
    // The configuration-source setup goes with the hooks.
    registrations.push_back(HookRegistration::undoing([] { account::setBoardUserAuthSetup({}); }));
    return registrations;
}

reactive::Subscription routeFollowsSession(HolderContainer& holders, Router& router)
{
    return reactive::watch(holders.get(account::boardUserAuthProvider).node(),
                           [&router](const account::UserAuthState& before, const account::UserAuthState& next) {
                               // Only a flip of the flag reaches the router; an update that leaves
                               // it as it was keeps the user on the present page.
                               if (before.isAuthenticated != next.isAuthenticated)
                                   router.setSignedIn(next.isAuthenticated);
                           });
}

HookRegistrations serveSessionFromController(account::SessionServices& services, AppController& controller)
{
    HookRegistrations registrations;
    // Copied into the lambdas as a pointer, since a capture of the local name by reference would
    // not outlast this function.
    AppController* c = &controller;
    registrations.push_back(services.holdBootstrapCore.set([c](bool hold) { c->holdBootstrapCore(hold); }));
    registrations.push_back(services.ensureBootstrapCore.set([c] { return c->ensureBootstrapCore(); }));
    registrations.push_back(services.disconnect.set([c] { return c->updateStatus(false); }));
    registrations.push_back(services.savePreferences.set([c] { return c->savePreferencesNow(); }));
    // Asks whether the application state has a run time, while vpnStarted below goes by the
    // lifecycle's start time; the two can differ for a moment.
    registrations.push_back(services.isConnected.set([] { return globalState().appState().runTime.has_value(); }));
    registrations.push_back(services.vpnStarted.set([] {
        // A start time still ahead counts as not started: with 12:00:05 stored, a call at 12:00:00
        // gives false and one at 12:00:05 gives true. No start time gives false as well.
        const auto& started = VpnLifecycleService::instance().startTime();
        return started && *started <= QDateTime::currentDateTime();
    }));
    // An empty string stands for having no current profile.
    registrations.push_back(
        services.currentProfileId.set([] { return globalState().config().currentProfileId.value_or(QString()); }));
    registrations.push_back(services.profiles.set([c] {
        QList<account::SessionProfile> list;
        for (const Profile& profile : c->holders().get(profilesProvider).state())
            list.append(account::SessionProfile { profile.id, profile.url });
        return list;
    }));
    registrations.push_back(services.currentProfileTraffic.set([c]() -> std::optional<account::ProfileTraffic> {
        const std::optional<Profile> profile = c->currentProfile();
        // No current profile and a profile without subscription details give the same nullopt, so
        // the session cannot tell them apart.
        if (!profile || !profile->subscriptionInfo)
            return std::nullopt;
        const SubscriptionInfo& info = *profile->subscriptionInfo;
        return account::ProfileTraffic { profile->url, info.upload, info.download, info.total, info.expire };
    }));
    // There is no await inside; the coroutine form only fits the hook's signature.
    registrations.push_back(services.deleteProfile.set([c](QString id) -> QCoro::Task<> {
        c->profileImports().deleteProfile(id);
        co_return;
    }));
    // Forgets what was fetched or chosen for the profile (update date, subscription details, node
    // selection) and copies the remaining fields, its id and address among them. An unknown id
    // changes nothing.
    registrations.push_back(services.resetLocalProfile.set([c](QString id) -> QCoro::Task<> {
        auto& profiles = c->holders().get(profilesProvider);
        for (const Profile& profile : profiles.state()) {
            if (profile.id != id)
                continue;
            profiles.setProfile(profile.copyWith([](Profile& p) {
                p.lastUpdateDate.reset();
                p.subscriptionInfo.reset();
                p.selectedMap = {};
            }));
            // Must directly follow the write: setProfile may replace the list this loop is
            // walking.
            break;
        }
        co_return;
    }));
    // Both holders are emptied together, so no delays remain for nodes whose groups are gone.
    registrations.push_back(services.clearGroupsAndDelays.set([c] {
        c->holders().get(groupsProvider).setValue({});
        c->holders().get(delayDataSourceProvider).setValue({});
    }));
    // Names come in group order and are not made unique: groups holding A, B and then B, C give A,
    // B, B, C.
    registrations.push_back(services.groupProxyNames.set([c] {
        QStringList names;
        for (const Group& group : c->holders().get(groupsProvider).state())
            for (const Proxy& proxy : group.all)
                names << proxy.name;
        return names;
    }));
    registrations.push_back(
        services.delayTest.set([c](QStringList names) { return testDelays(*c, std::move(names)); }));
    // A store that is not available and a key never written both read as false.
    registrations.push_back(services.getFlag.set([](QString key) {
        const auto store = KeyValueStore::shared();
        return store && store->getBool(key).value_or(false);
    }));
    // Without a store the value is dropped silently, and a later getFlag still gives false.
    registrations.push_back(services.setFlag.set([](QString key, bool value) {
        if (const auto store = KeyValueStore::shared())
            store->setBool(key, value);
    }));
    // The state is read after the refresh has ended. Any status other than ready is reported as a
    // failure, and its text is empty when the panel left no error message.
    registrations.push_back(services.refreshPanelInitialization.set([]() -> QCoro::Task<account::PanelInitOutcome> {
        const auto panel = account::initializationProvider();
        co_await panel->refresh();
        const auto& state = panel->state();
        co_return account::PanelInitOutcome { state.status == account::InitializationStatus::ready,
                                              state.errorMessage.value_or(QString()) };
    }));
    // Warms the support chat's vendor after a sign-in; never awaited.
    registrations.push_back(
        services.preWarmSupportChat.set([] { detachTask(account::CustomerServiceHelper::preWarm()); }));
    registrations.push_back(
        services.waitNetworkSettled.set([] { return NetworkTransitionGate::instance().waitUntilSettled(); }));
    registrations.push_back(services.reportIssue.set(
        [](QString issue, QString detail) { CrashReporter::instance().reportIssue(issue, detail); }));
    return registrations;
}

} // namespace kestivo
