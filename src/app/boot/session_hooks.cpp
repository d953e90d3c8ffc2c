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

void serveSessionFromController(account::SessionServices& services, AppController& controller)
{
    AppController* c = &controller;
    services.holdBootstrapCore = [c](bool hold) { c->holdBootstrapCore(hold); };
    services.ensureBootstrapCore = [c] { return c->ensureBootstrapCore(); };
    services.disconnect = [c] { return c->updateStatus(false); };
    services.savePreferences = [c] { return c->savePreferencesNow(); };
    services.isConnected = [] { return globalState().appState().runTime.has_value(); };
    services.vpnStarted = [] {
        const auto& started = VpnLifecycleService::instance().startTime();
        return started && *started <= QDateTime::currentDateTime();
    };
    services.currentProfileId = [] { return globalState().config().currentProfileId.value_or(QString()); };
    services.profiles = [c] {
        QList<account::SessionProfile> list;
        for (const Profile& profile : c->holders().get(profilesProvider).state())
            list.append(account::SessionProfile { profile.id, profile.url });
        return list;
    };
    services.currentProfileTraffic = [c]() -> std::optional<account::ProfileTraffic> {
        const std::optional<Profile> profile = c->currentProfile();
        if (!profile || !profile->subscriptionInfo)
            return std::nullopt;
        const SubscriptionInfo& info = *profile->subscriptionInfo;
        return account::ProfileTraffic { profile->url, info.upload, info.download, info.total, info.expire };
    };
    services.deleteProfile = [c](QString id) -> QCoro::Task<> {
        c->profileImports().deleteProfile(id);
        co_return;
    };
    services.resetLocalProfile = [c](QString id) -> QCoro::Task<> {
        auto& profiles = c->holders().get(profilesProvider);
        for (const Profile& profile : profiles.state()) {
            if (profile.id != id)
                continue;
            profiles.setProfile(profile.copyWith([](Profile& p) {
                p.lastUpdateDate.reset();
                p.subscriptionInfo.reset();
                p.selectedMap = {};
            }));
            break;
        }
        co_return;
    };
    services.clearGroupsAndDelays = [c] {
        c->holders().get(groupsProvider).setValue({});
        c->holders().get(delayDataSourceProvider).setValue({});
    };
    services.groupProxyNames = [c] {
        QStringList names;
        for (const Group& group : c->holders().get(groupsProvider).state())
            for (const Proxy& proxy : group.all)
                names << proxy.name;
        return names;
    };
    services.delayTest = [c](QStringList names) { return testDelays(*c, std::move(names)); };
    services.getFlag = [](QString key) {
        const auto store = KeyValueStore::shared();
        return store && store->getBool(key).value_or(false);
    };
    services.setFlag = [](QString key, bool value) {
        if (const auto store = KeyValueStore::shared())
            store->setBool(key, value);
    };
    services.refreshPanelInitialization = []() -> QCoro::Task<account::PanelInitOutcome> {
        const auto panel = account::initializationProvider();
        co_await panel->refresh();
        const auto& state = panel->state();
        co_return account::PanelInitOutcome { state.status == account::InitializationStatus::ready,
                                              state.errorMessage.value_or(QString()) };
    };
    // Warms the support chat's vendor after a sign-in; never awaited.
    services.preWarmSupportChat = [] { detachTask(account::CustomerServiceHelper::preWarm()); };
    services.waitNetworkSettled = [] { return NetworkTransitionGate::instance().waitUntilSettled(); };
    services.reportIssue = [](QString issue, QString detail) { CrashReporter::instance().reportIssue(issue, detail); };
}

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
    services.currentProfileTraffic = nullptr;
    services.deleteProfile = nullptr;
    services.resetLocalProfile = nullptr;
    services.clearGroupsAndDelays = nullptr;
    services.groupProxyNames = nullptr;
    services.delayTest = nullptr;
    services.getFlag = nullptr;
    services.setFlag = nullptr;
    services.refreshPanelInitialization = nullptr;
    services.preWarmSupportChat = nullptr;
    services.waitNetworkSettled = nullptr;
    services.reportIssue = nullptr;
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
