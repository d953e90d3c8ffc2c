/*
 * Adapts the application's state holders, controller and process-wide singletons to the callbacks
 * the import service is built from, so that service never names them itself. One factory fills the
 * application side from a controller, the other the subscription side from a pool. Both only build
 * closures: state is looked up when a callback runs, so each call sees the value of that moment.
 * The application callbacks borrow the controller, while the subscription callbacks share
 * ownership of the pool.
 */
#include "app/import/import_services.h"

#include "account/config/config_file_loader.h"
#include "account/providers/session_holders.h"
#include "account/services/builtin_proxy_url.h"
#include "app/controller/app_controller.h"
#include "app/nodes/node_favorites_store.h"
#include "common/async/detached_task.h"
#include "common/log/crash_reporter.h"
#include "pipeline/clash_setup_pipeline.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/profiles.h"
#include "subscription/node_change_watcher.h"
#include "subscription/subscription_guard_service.h"

namespace kestivo {

// Converts the stored microseconds to whole seconds by integer division, dropping the fraction:
// 1700000000999999 becomes 1700000000. No value means the end is unknown or absent, which callers
// must keep apart from an end at second 0.
std::optional<qint64> accountExpiry(HolderContainer& holders)
{
    const std::optional<account::DomainSubscription>& subscription
        = holders.get(account::subscriptionInfoProvider).state();
    if (!subscription || !subscription->expiredAt)
        return std::nullopt;
    return subscription->expiredAt->microsecondsSinceEpoch() / 1000000;
}

bool accountBanned(HolderContainer& holders)
{
    const std::optional<account::DomainUser>& user = holders.get(account::userInfoProvider).state();
    // The optional is tested first, so a signed-out session yields false and the empty value is
    // never dereferenced.
    return user && user->banned;
}

// The closures hold a plain pointer to the controller and do not extend its life, so the
// controller must outlive the returned struct and every copy of its callbacks.
BoardProfileImportService::AppSide importServicesFor(AppController& controller)
{
    AppController* c = &controller;
    // Designated initializers must follow the declaration order of AppSide; a field moved there
    // has to move here too, or this stops compiling.
    return {
        .profiles = [c] { return c->holders().get(profilesProvider).state(); },
        .currentProfileId = [c] { return c->holders().get(currentProfileIdProvider).state(); },
        .setCurrentProfileId
        = [c](const std::optional<QString>& id) { c->holders().get(currentProfileIdProvider).setValue(id); },
        .setProfile = [c](const Profile& profile) { c->holders().get(profilesProvider).setProfile(profile); },
        .deleteProfileById = [c](const QString& id) { c->holders().get(profilesProvider).deleteProfileById(id); },
        .setImportInProgress = [c](bool on) { c->setImportInProgress(on); },
        .applyProfile = [c]() -> QCoro::Task<> { co_await c->applyProfile(true); },
        .coreHasGroups = [c] { return !c->holders().get(groupsProvider).state().isEmpty(); },
        .profilePath = [c](const QString& id) { return c->pipeline().profilePath(id); },
        // Forgets the favourites too.
        .clearEffect = [c](QString id) { return c->profileImports().clearEffect(id); },
        .deleteProfile = [c](QString id) -> QCoro::Task<> {
            c->profileImports().deleteProfile(id);
            // The co_return is what makes this lambda a coroutine; without a coroutine keyword the
            // body would return no Task.
            co_return;
        },
        .inheritFavorites
        = [](QString fromId, QString toId) { return NodeFavoritesStore::instance().inherit(fromId, toId); },
        // What the panel says of the plan decides how a refused download reads:
        // a 403 while the plan is valid keeps the working profile.
        .accountExpiry = [c] { return accountExpiry(c->holders()); },
        .accountBanned = [c] { return accountBanned(c->holders()); },
        .preferEncrypt = []() -> QCoro::Task<bool> {
            const bool prefer = co_await account::ConfigFileLoaderHelper::getPreferEncrypt();
            co_return prefer;
        },
        .fallbackProxyUrl = []() -> QCoro::Task<std::optional<QString>> {
            const std::optional<QString> url = co_await account::builtinProxyUrl();
            co_return url;
        },
        .reportIssue = [](QString type, QString detail) { CrashReporter::instance().reportIssue(type, detail); },
    };
}

// The pool pointer is copied into two closures, so the pool lives at least as long as either of
// them. The origins callback is moved through unchanged.
BoardProfileImportService::SubscriptionSide importSubscriptionSide(std::shared_ptr<subscription::SubscribeUrlPool> pool,
                                                                   std::function<QStringList()> reachableOrigins)
{
    return {
        .reachableOrigins = std::move(reachableOrigins),
        .poolRace
        = [pool](QString url, QString proxy) -> QCoro::Task<std::optional<subscription::SubscribeDownloadResult>> {
            // Adoption comes before the check below, so the pool is asked for URLs only once it
            // has been given this address.
            pool->adoptSubscription(url);
            if (!pool->hasUrls())
                co_return std::nullopt;
            subscription::SubscribeDownloadResult result = co_await pool->raceDownload(proxy);
            // The plain result becomes a filled optional, so an empty one from this callback means
            // only that the pool had no URLs and no race was started.
            co_return result;
        },
        .poolReportContentInvalid = [pool](QString url) { detachTask(pool->reportContentInvalid(url)); },
        // The download is bracketed with the node list's fingerprint.
        .rebase = [] { detachTask(subscription::nodeChangeWatcher().rebase()); },
        .commitRebase = [] { subscription::nodeChangeWatcher().commitRebase(); },
        .discardRebase = [] { subscription::nodeChangeWatcher().discardRebase(); },
        // A failed download is expected when the process-wide guard's local
        // verdict already refuses a connect.
        .subscriptionBlockedLocally
        = [] { return subscription::subscriptionGuardService().checkBeforeConnect().has_value(); },
    };
}

} // namespace kestivo
