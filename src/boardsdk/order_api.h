#pragma once

// The order family: the account's orders, creating one for a plan and period
// (or a balance top-up), checking it out with a payment method, cancelling an
// unpaid one, and checking coupon codes. Amounts are the panel's cents.

#include "boardsdk/coupon_api.h"
#include "boardsdk/payment_api.h"
#include "boardsdk/price_cents_codec.h"
#include "common/date_time.h"
#include "common/record.h"
#include "common/record_codecs.h"

#include <QCoro/QCoroTask>
#include <QList>

namespace kestivo::boardsdk {

/// A price in cents that must be a JSON number when present.
struct OrderCentsCodec {
    static Json write(const std::optional<qint64>& value) { return PriceCentsCodec::write(value); }
    static std::optional<qint64> read(const Json& j)
    {
        if (!j.is_null() && !j.is_number())
            record::fail("expected a number of cents, got " + record::typeOfJson(j).toStdString());
        return PriceCentsCodec::read(j);
    }
};

/// Order state codes as the panel keeps them.
namespace order_status {
inline constexpr int pending = 0;
inline constexpr int activating = 1;
inline constexpr int cancelled = 2;
inline constexpr int completed = 3;
inline constexpr int offset = 4;
} // namespace order_status

/// The plan summary inside an order.
struct OrderPlanModel {
    qint64 id = 0;
    QString name;
    /// Cents.
    std::optional<qint64> onetimePrice;
    std::optional<QString> content;

    KESTIVO_RECORD(OrderPlanModel, KESTIVO_REQUIRED_CODEC(id, "id", record::WholeIdCodec<qint64>),
                   KESTIVO_REQUIRED(name),
                   KESTIVO_FIELD_CODEC(onetimePrice, "onetime_price", OrderCentsCodec), KESTIVO_FIELD(content))
};

/// One order; a member of the wrong kind fails the answer.
struct OrderModel {
    using Time = record::UnixTimeCodec<std::optional<DateTime>, false>;
    using Id = record::WholeIdCodec<std::optional<qint64>>;

    std::optional<qint64> planId;
    /// The order's key in every other call.
    std::optional<QString> tradeNo;
    /// Due after balance and coupon, in cents.
    std::optional<qint64> totalAmount;
    /// A price key of the plan ("month_price" …), or "deposit" for a top-up.
    std::optional<QString> period;
    std::optional<qint64> status;
    std::optional<qint64> paymentId;
    std::optional<DateTime> createdAt;
    std::optional<OrderPlanModel> orderPlan;

    KESTIVO_RECORD(OrderModel, KESTIVO_FIELD_CODEC(planId, "plan_id", Id), KESTIVO_FIELD_AS(tradeNo, "trade_no"),
                   KESTIVO_FIELD_CODEC(totalAmount, "total_amount", OrderCentsCodec), KESTIVO_FIELD(period),
                   KESTIVO_FIELD(status), KESTIVO_FIELD_CODEC(paymentId, "payment_id", Id),
                   KESTIVO_FIELD_CODEC(createdAt, "created_at", Time), KESTIVO_FIELD_AS(orderPlan, "plan"))
};

/// The answer of the order list.
struct OrderResponse {
    QList<OrderModel> data;
    std::optional<qint64> total;
    KESTIVO_RECORD(OrderResponse, KESTIVO_REQUIRED(data), KESTIVO_FIELD(total))
};

/// What the panel answered to a checkout: 0 a QR code's content, 1 an
/// address to open, 2 or -1 paid already.
struct CheckoutResult {
    qint64 type = 0;
    Json data;
    KESTIVO_RECORD(CheckoutResult, KESTIVO_REQUIRED(type), KESTIVO_FIELD(data))
};

class OrderApi {
public:
    virtual ~OrderApi() = default;
    /// In the panel's order.
    virtual QCoro::Task<QList<OrderModel>> getOrders() = 0;
    /// A missing order is the panel's error, never none.
    virtual QCoro::Task<std::optional<OrderModel>> getOrder(QString tradeNo) = 0;
    /// The new order's trade number. A top-up is plan 0, period "deposit" and the amount in cents.
    virtual QCoro::Task<QString> createOrder(qint64 planId, QString period, std::optional<QString> couponCode,
                                             std::optional<qint64> depositAmount)
        = 0;
    /// An unusable answer is a failed result, not an error.
    virtual QCoro::Task<PaymentResultModel> checkoutOrder(QString tradeNo, QString method) = 0;
    virtual QCoro::Task<bool> cancelOrder(QString tradeNo) = 0;
    /// None when the panel answers without a coupon.
    virtual QCoro::Task<std::optional<CouponModel>> checkCoupon(QString code, qint64 planId,
                                                                std::optional<QString> period)
        = 0;
};

/// The payment result of a checkout answer.
PaymentResultModel paymentResultOf(const CheckoutResult& checkout);

} // namespace kestivo::boardsdk
