/*
 * Downloads one profile's subscription again and stores the result. The address is settled first,
 * then a fallback proxy is asked for, and both go to the downloader; the fetched bytes are then
 * saved together with the updated record. Failures while asking for an address or a proxy are
 * logged and passed over, while those of the download or the save reach the caller.
 */
#include "app/profiles/subscription_profile_update.h"

#include "account/services/builtin_proxy_url.h"
#include "common/log/file_logger.h"
#include "common/log/ignored_failure.h"
#include "common/log/log_sanitizer.h"
#include "subscription/profile_body_store.h"
#include "subscription/subscription_downloader.h"

namespace kestivo {

namespace {

QCoro::Task<std::optional<QString>> askBuiltinProxy()
{
    const std::optional<QString> url = co_await account::builtinProxyUrl();
    co_return url;
}

} // namespace

SubscriptionProfileUpdate::SubscriptionProfileUpdate(Services services)
    : m_services(std::move(services))
{
    // Filled in once here, so update() can call it without testing for an empty function.
    if (!m_services.fallbackProxyUrl)
        m_services.fallbackProxyUrl = askBuiltinProxy;
}

QCoro::Task<QString> SubscriptionProfileUpdate::chooseAddress(QString own)
{
    // A profile without an address of its own stays without one: the panel is not asked.
    if (own.isEmpty())
        co_return own;
    try {
        const QString current = co_await m_services.panelSubscribeUrl();
        if (!current.isEmpty())
            co_return current;
    } catch (const std::exception& e) {
        FileLogger(QStringLiteral("subscription_profile_update"))
            .warning(QStringLiteral("面板订阅地址不可用，沿用配置自身地址: ") + QString::fromUtf8(e.what()));
    }
    co_return own;
}

QCoro::Task<Profile> SubscriptionProfileUpdate::update(Profile profile)
{
    const QString address = co_await chooseAddress(profile.url);
    std::optional<QString> proxy;
    try {
        proxy = co_await m_services.fallbackProxyUrl();
    } catch (...) {
        // The proxy stays empty and the download goes ahead without it.
        logIgnoredFailure(u"updateProfile");
    }
    const subscription::SubscriptionFetchResult fetched
        = co_await subscription::SubscriptionDownloader::fetchForUpdate(address, proxy);

    Profile updated = profile;
    // A label already set is kept; otherwise the downloaded file name is used, or the id when
    // there is none.
    if (!updated.label)
        updated.label = fetched.fileName ? *fetched.fileName : profile.id;
    updated.url = address;
    // An answer without figures leaves the earlier ones in place.
    if (fetched.info)
        updated.subscriptionInfo = fetched.info;
    const QString path = m_services.profilePath(updated.id);
    Profile stored
        = co_await subscription::ProfileBodyStore::saveFile(updated, path, fetched.bytes, m_services.now.function());
    co_return stored;
}

} // namespace kestivo
