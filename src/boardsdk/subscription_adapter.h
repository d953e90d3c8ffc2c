/*
 * Splits the subscription call into two layers: a client that holds the HTTP service and the
 * wording, and an adapter that owns such a client and offers it as a SubscriptionApi. The macro
 * lines pair the layers by panel kind, each adapter being given the client of its own kind.
 */
#pragma once

// SubscriptionApi over one panel kind's client; the kinds differ only in
// their labels and failure prefixes.

#include "boardsdk/http_service.h"
#include "boardsdk/panel_kind_class.h"
#include "boardsdk/subscription_api.h"

namespace kestivo::boardsdk {

struct SubscriptionDialect {
    // Goes to extractMapData along with the answer.
    QString label;
    // Goes to guarded; ends in a colon and a space so that an error text can follow.
    QString failed;
};

class SubscriptionPanelApi {
public:
    SubscriptionPanelApi(std::shared_ptr<HttpService> http, SubscriptionDialect dialect)
        : m_http(std::move(http))
        , m_dialect(std::move(dialect))
    { }
    QCoro::Task<SubscriptionModel> getSubscriptionInfo();

private:
    // Shared, so the service lives at least as long as this client.
    std::shared_ptr<HttpService> m_http;
    SubscriptionDialect m_dialect;
};

KESTIVO_PANEL_KIND_CLASS(V2BoardSubscriptionApi, SubscriptionPanelApi, http,
                         { QStringLiteral("V2Board 订阅信息"), QStringLiteral("V2Board 获取订阅信息失败: ") })
KESTIVO_PANEL_KIND_CLASS(XBoardSubscriptionApi, SubscriptionPanelApi, http,
                         { QStringLiteral("XBoard 订阅信息"), QStringLiteral("获取订阅信息失败: ") })

class SubscriptionAdapter : public SubscriptionApi {
public:
    explicit SubscriptionAdapter(std::unique_ptr<SubscriptionPanelApi> client)
        : m_client(std::move(client))
    { }
    QCoro::Task<SubscriptionModel> getSubscription() override;
    QCoro::Task<QString> getSubscribeUrl() override;

private:
    // Owned by the adapter alone: destroying the adapter destroys the client, so neither may go
    // while a call is still running.
    std::unique_ptr<SubscriptionPanelApi> m_client;
};

KESTIVO_PANEL_KIND_CLASS(V2BoardSubscriptionAdapter, SubscriptionAdapter,
                         std::make_unique<V2BoardSubscriptionApi>(http))
KESTIVO_PANEL_KIND_CLASS(XBoardSubscriptionAdapter, SubscriptionAdapter, std::make_unique<XBoardSubscriptionApi>(http))

} // namespace kestivo::boardsdk
