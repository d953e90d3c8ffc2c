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
#include "subscription/subscription_guard_service.h"

namespace kestivo {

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
    return user && user->banned;
}

BoardProfileImportService::Services importServicesFor(AppController& controller)
{
    BoardProfileImportService::Services s;
    AppController* c = &controller;
    s.profiles = [c] { return c->holders().get(profilesProvider).state(); };
    s.currentProfileId = [c] { return c->holders().get(currentProfileIdProvider).state(); };
    s.setCurrentProfileId
        = [c](const std::optional<QString>& id) { c->holders().get(currentProfileIdProvider).setValue(id); };
    s.setProfile = [c](const Profile& profile) { c->holders().get(profilesProvider).setProfile(profile); };
    s.deleteProfileById = [c](const QString& id) { c->holders().get(profilesProvider).deleteProfileById(id); };
    s.setImportInProgress = [c](bool on) { c->setImportInProgress(on); };
    s.applyProfile = [c]() -> QCoro::Task<> { co_await c->applyProfile(true); };
    s.coreHasGroups = [c] { return !c->holders().get(groupsProvider).state().isEmpty(); };
    s.profilePath = [c](const QString& id) { return c->pipeline().profilePath(id); };
    s.fallbackProxyUrl = []() -> QCoro::Task<std::optional<QString>> {
        const std::optional<QString> url = co_await account::builtinProxyUrl();
        co_return url;
    };
    s.preferEncrypt = []() -> QCoro::Task<bool> {
        const bool prefer = co_await account::ConfigFileLoaderHelper::getPreferEncrypt();
        co_return prefer;
    };
    s.reportIssue = [](QString type, QString detail) { CrashReporter::instance().reportIssue(type, detail); };
    // What the panel says of the plan decides how a refused download reads:
    // a 403 while the plan is valid keeps the working profile.
    s.accountExpiry = [c] { return accountExpiry(c->holders()); };
    s.accountBanned = [c] { return accountBanned(c->holders()); };
    // Forgets the favourites too.
    s.clearEffect = [c](QString id) { return c->profileImports().clearEffect(id); };
    s.deleteProfile = [c](QString id) -> QCoro::Task<> {
        c->profileImports().deleteProfile(id);
        co_return;
    };
    s.inheritFavorites
        = [](QString fromId, QString toId) { return NodeFavoritesStore::instance().inherit(fromId, toId); };
    return s;
}

void usePool(BoardProfileImportService::Services& services, std::shared_ptr<subscription::SubscribeUrlPool> pool)
{
    services.poolRace
        = [pool](QString url, QString proxy) -> QCoro::Task<std::optional<subscription::SubscribeDownloadResult>> {
        pool->adoptSubscription(url);
        if (!pool->hasUrls())
            co_return std::nullopt;
        subscription::SubscribeDownloadResult result = co_await pool->raceDownload(proxy);
        co_return result;
    };
    services.poolReportContentInvalid = [pool](QString url) { detachTask(pool->reportContentInvalid(url)); };
}

void useLocalVerdict(BoardProfileImportService::Services& services)
{
    services.subscriptionBlockedLocally
        = [] { return subscription::subscriptionGuardService().checkBeforeConnect().has_value(); };
}

} // namespace kestivo
