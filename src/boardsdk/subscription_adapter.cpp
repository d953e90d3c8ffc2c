/*
 * Fetches the user's subscription from the panel and hands it on whole or as its link alone. Both
 * adapter calls go through getSubscriptionInfo, so each makes its own request; nothing is cached
 * here.
 */
#include "boardsdk/subscription_adapter.h"

#include "boardsdk/api_response.h"
#include "boardsdk/panel_guard.h"

namespace kestivo::boardsdk {

QCoro::Task<SubscriptionModel> SubscriptionPanelApi::getSubscriptionInfo()
{
    // The lambda is itself a coroutine and reads its captures after resuming, so it must stay in
    // this frame until guarded has finished.
    std::function<QCoro::Task<SubscriptionModel>()> operation = [&]() -> QCoro::Task<SubscriptionModel> {
        const Json answer = co_await m_http->getRequest(QStringLiteral("/user/getSubscribe"));
        co_return extractMapData<SubscriptionModel>(
            answer, [](const Json& map) { return SubscriptionModel::fromJson(map); }, m_dialect.label);
    };
    co_return co_await guarded<SubscriptionModel>(m_dialect.failed, operation);
}

QCoro::Task<SubscriptionModel> SubscriptionAdapter::getSubscription()
{
    co_return co_await m_client->getSubscriptionInfo();
}

QCoro::Task<QString> SubscriptionAdapter::getSubscribeUrl()
{
    const SubscriptionModel subscription = co_await m_client->getSubscriptionInfo();
    co_return subscription.subscribeUrl.value_or(QString());
}

} // namespace kestivo::boardsdk
