/*
 * Replaces the current profile's body with one served by the address pool, then lets the profile
 * updater commit the record and the controller schedule an apply. Exceptions are parked in
 * exception_ptr variables, because C++ forbids co_await inside a catch block; the awaited
 * follow-ups run after the handlers. The current profile is read before the first suspension and
 * the current id again after the commit, so a switch made during the download is noticed.
 */
#include "app/profiles/pool_profile_refresh.h"

#include "app/controller/app_controller.h"
#include "common/exception_text.h"
#include "common/log/log_sanitizer.h"
#include "pipeline/clash_setup_pipeline.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/profiles.h"
#include "subscription/profile_body_store.h"

namespace kestivo {

QCoro::Task<> refreshCurrentProfileFromPool(AppController& controller,
                                            std::shared_ptr<subscription::SubscribeUrlPool> pool,
                                            std::optional<QString> socks)
{
    const std::optional<QString> currentId = controller.holders().get(currentProfileIdProvider).state();
    const std::optional<Profile> current = getProfile(controller.holders().get(profilesProvider).state(), currentId);
    if (!current)
        co_return;
    std::exception_ptr failure;
    try {
        controller.log(QStringLiteral("[订阅守卫] 订阅状态变化, 通过订阅地址池逐个下载"));
        const subscription::SubscribeDownloadResult result = co_await pool->serialDownload(socks);
        Profile downloaded = current->copyWith([&](Profile& p) {
            // The user's own label wins, then the file name from the download, then the id: a
            // profile without a label whose download carries no file name ends up labelled with
            // its id.
            p.label = current->label ? current->label : result.fileName ? result.fileName : current->id;
            p.url = result.url;
            p.subscriptionInfo = result.info;
        });
        std::exception_ptr storeFailure;
        try {
            const QString path = controller.pipeline().profilePath(downloaded.id);
            Profile stored = co_await subscription::ProfileBodyStore::saveFile(downloaded, path, result.bytes);
            // False means the profile was deleted during the download. That is not a failure, so
            // the single-address update does not run either.
            if (controller.profileUpdater().commitUpdatedProfile(stored)) {
                // Another profile may have become current while this one was downloading; the new
                // body is kept, but nothing is applied for it.
                if (controller.holders().get(currentProfileIdProvider).state() == stored.id)
                    controller.applyProfileDebounce(true);
                controller.log(QStringLiteral("[订阅守卫] 订阅已从地址池更新: ") + maskUrl(result.url));
            }
        } catch (...) {
            storeFailure = std::current_exception();
        }
        if (storeFailure) {
            // The address delivered something unusable: it moves down the pool.
            co_await pool->reportContentInvalid(result.url);
            std::rethrow_exception(storeFailure);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    controller.log(QStringLiteral("[订阅守卫] 地址池下载失败, 改为单地址更新: ") + exceptionText(failure));
    try {
        co_await controller.profileUpdater().updateProfile(*current);
    } catch (...) {
        controller.log(QStringLiteral("[订阅守卫] 单地址更新也失败: ") + exceptionText(std::current_exception()));
    }
}

} // namespace kestivo
