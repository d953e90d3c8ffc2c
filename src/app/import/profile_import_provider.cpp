/*
 * Builds the import notifier from the state holders and turns import and subscription state into
 * the reason for an empty node list and the action of its retry. The notifier is made without a
 * service, so imports start only once one is attached. isSubscriptionUnusable is a plain rule over
 * two records; watchSubscriptionUnusable reruns it as the holders change, giving the kind of flag
 * nodeEmptyStatus takes.
 */
#include "app/import/profile_import_provider.h"

#include "account/providers/session_holders.h"
#include "account/session/board_user_auth_provider.h"
#include "common/log/file_logger.h"
#include "common/log/log_sanitizer.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/state_selectors.h"
#include "subscription/subscription_status_service.h"
#include "subscription/traffic_usage.h"

namespace kestivo {

namespace {

const FileLogger& logger()
{
    static const FileLogger instance(QStringLiteral("profile_import_provider"));
    return instance;
}

std::shared_ptr<ProfileImportNotifier> makeProfileImportNotifier(HolderContainer& holders)
{
    // The callback holds the node, not the container, and reads the current profile id afresh at
    // each call.
    auto currentId = holders.get(currentProfileIdProvider).node();
    return std::make_shared<ProfileImportNotifier>(ProfileImportNotifier::Deps {
        .hasCurrentProfile = [currentId] { return currentId->get().has_value(); },
    });
}

} // namespace

const Provider<ProfileImportNotifier> profileImportProvider { "profileImportProvider", makeProfileImportNotifier };

NodeEmptyStatus nodeEmptyStatus(const ImportState& import, bool subscriptionUnusable)
{
    // Checked first because lastResult keeps the previous failure during a retry, which must show
    // as loading.
    if (import.isImporting)
        return NodeEmptyStatus::loading;
    if (!import.lastResult || import.lastResult->success || subscriptionUnusable)
        return NodeEmptyStatus::empty;
    return NodeEmptyStatus::loadFailed;
}

bool isSubscriptionUnusable(const std::optional<account::DomainSubscription>& subscription,
                            const std::optional<SubscriptionInfo>& profileInfo)
{
    if (!subscription)
        return false;
    if (subscription->planId <= 0)
        return true;
    if (subscription::isSubscriptionExpired(subscription::effectiveExpiry(subscription, profileInfo)))
        return true;
    return subscription::TrafficUsage::resolve(subscription, profileInfo).exhausted();
}

std::shared_ptr<reactive::Value<bool>> watchSubscriptionUnusable(HolderContainer& holders)
{
    auto subscription = holders.get(account::subscriptionInfoProvider).node();
    auto profile = holders.use(currentProfileProvider);
    // Both values are read through the reader on each run, before the rule can return early, so
    // the result follows both.
    return reactive::Computed<bool>::make([subscription, profile](reactive::Reader& read) {
        const std::optional<Profile>& current = read(profile);
        return isSubscriptionUnusable(read(subscription), current ? current->subscriptionInfo : std::nullopt);
    });
}

QCoro::Task<> retryNodeImport(HolderContainer& holders)
{
    auto imports = holders.shared(profileImportProvider);
    const std::optional<account::DomainSubscription> subscription
        = holders.get(account::subscriptionInfoProvider).state();
    if (subscription && !subscription->subscribeUrl.isEmpty()) {
        logger().info(QStringLiteral("重试节点导入: 重新导入账户订阅 ") + maskUrl(subscription->subscribeUrl));
        // Forced, so a success within the last 10 s does not turn the retry into a skip. The
        // shared pointer in this frame keeps the notifier alive during the wait.
        co_await imports->importSubscription(subscription->subscribeUrl, true);
        co_return;
    }
    if (!imports->state().currentUrl.value_or(QString()).isEmpty()) {
        logger().info(QStringLiteral("重试节点导入: 账户无订阅地址，重试上次导入"));
        co_await imports->retryLastImport();
        co_return;
    }
    logger().info(QStringLiteral("重试节点导入: 无可用地址，刷新订阅信息"));
    co_await holders.get(account::boardUserAuthProvider).refreshSubscriptionInfo();
}

} // namespace kestivo
