#pragma once

// PaymentApi over one panel kind's client. The kinds differ in how an empty
// answer is read and in which field names the method at checkout.

#include "boardsdk/api_response.h"
#include "boardsdk/http_service.h"
#include "boardsdk/panel_kind_class.h"
#include "boardsdk/payment_api.h"

namespace kestivo::boardsdk {

class PaymentPanelApi {
public:
    PaymentPanelApi(std::shared_ptr<HttpService> http, bool xboard)
        : m_http(std::move(http))
        , m_xboard(xboard)
    { }
    QCoro::Task<ApiResponse<QList<PaymentMethodModel>>> getPaymentMethods();

private:
    std::shared_ptr<HttpService> m_http;
    bool m_xboard;
};

KESTIVO_PANEL_KIND_CLASS(V2BoardPaymentApi, PaymentPanelApi, http, false)
KESTIVO_PANEL_KIND_CLASS(XBoardPaymentApi, PaymentPanelApi, http, true)

class PaymentAdapter : public PaymentApi {
public:
    explicit PaymentAdapter(std::unique_ptr<PaymentPanelApi> client)
        : m_client(std::move(client))
    { }
    QCoro::Task<QList<PaymentMethodModel>> getPaymentMethods() override;

private:
    std::unique_ptr<PaymentPanelApi> m_client;
};

KESTIVO_PANEL_KIND_CLASS(V2BoardPaymentAdapter, PaymentAdapter, std::make_unique<V2BoardPaymentApi>(http))
KESTIVO_PANEL_KIND_CLASS(XBoardPaymentAdapter, PaymentAdapter, std::make_unique<XBoardPaymentApi>(http))

} // namespace kestivo::boardsdk
