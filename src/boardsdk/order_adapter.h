#pragma once

// OrderApi over one panel kind's order and coupon clients. The kinds differ
// in the order body (XBoard always sends "coupon_code"), in where a checkout
// answer keeps its type, in how a missing detail or a cancel answer is read,
// and in their failure prefixes.

#include "boardsdk/api_response.h"
#include "boardsdk/coupon_api.h"
#include "boardsdk/http_service.h"
#include "boardsdk/order_api.h"
#include "boardsdk/panel_kind_class.h"

namespace kestivo::boardsdk {

class OrderPanelApi {
public:
    OrderPanelApi(std::shared_ptr<HttpService> http, bool xboard)
        : m_http(std::move(http))
        , m_xboard(xboard)
    { }
    QCoro::Task<OrderResponse> fetchUserOrders();
    QCoro::Task<OrderModel> getOrderDetails(QString tradeNo);
    QCoro::Task<ApiResponse<QString>> createOrder(qint64 planId, QString period, std::optional<QString> couponCode,
                                                  std::optional<qint64> depositAmount);
    QCoro::Task<CheckoutResult> submitPayment(QString tradeNo, QString method);
    /// True when the panel cancelled the order.
    QCoro::Task<bool> cancelOrder(QString tradeNo);

private:
    QString prefix(const char* xboard, const char* v2board) const;

    std::shared_ptr<HttpService> m_http;
    bool m_xboard;
};

KESTIVO_PANEL_KIND_CLASS(V2BoardOrderApi, OrderPanelApi, http, false)
KESTIVO_PANEL_KIND_CLASS(XBoardOrderApi, OrderPanelApi, http, true)

class OrderAdapter : public OrderApi {
public:
    OrderAdapter(std::unique_ptr<OrderPanelApi> orders, std::unique_ptr<CouponPanelApi> coupons)
        : m_orders(std::move(orders))
        , m_coupons(std::move(coupons))
    { }
    QCoro::Task<QList<OrderModel>> getOrders() override;
    QCoro::Task<std::optional<OrderModel>> getOrder(QString tradeNo) override;
    QCoro::Task<QString> createOrder(qint64 planId, QString period, std::optional<QString> couponCode,
                                     std::optional<qint64> depositAmount) override;
    QCoro::Task<PaymentResultModel> checkoutOrder(QString tradeNo, QString method) override;
    QCoro::Task<bool> cancelOrder(QString tradeNo) override;
    QCoro::Task<std::optional<CouponModel>> checkCoupon(QString code, qint64 planId,
                                                        std::optional<QString> period) override;

private:
    std::unique_ptr<OrderPanelApi> m_orders;
    std::unique_ptr<CouponPanelApi> m_coupons;
};

KESTIVO_PANEL_KIND_CLASS(V2BoardOrderAdapter, OrderAdapter, std::make_unique<V2BoardOrderApi>(http),
                         std::make_unique<V2BoardCouponApi>(http))
KESTIVO_PANEL_KIND_CLASS(XBoardOrderAdapter, OrderAdapter, std::make_unique<XBoardOrderApi>(http),
                         std::make_unique<XBoardCouponApi>(http))

} // namespace kestivo::boardsdk
