/*
 * Turns order calls into panel requests and the panel's answers into typed results. OrderAdapter
 * forwards to the panel client, which builds the query or body, awaits the HTTP service and reads
 * the answer inside an operation handed to guarded together with a failure prefix. The m_xboard
 * flag set at construction picks the branch wherever the two kinds differ. Checkout takes one more
 * step: the type and data read from the answer are mapped to a payment result.
 */
#include "boardsdk/order_adapter.h"

#include "boardsdk/panel_guard.h"

#include <QUrl>

namespace kestivo::boardsdk {

namespace {

// Gives null both for an absent key and for a value that is not an object, so callers need only a
// null check.
Json member(const Json& map, const char* key)
{
    return map.is_object() ? map.value(key, Json()) : Json();
}

/// An optional integer that defaults to 1 (an address to open).
qint64 checkoutType(const Json& value)
{
    if (value.is_null())
        return 1;
    // The type decides whether a payment counts as made, so 1.5 or the text "1" is refused rather
    // than converted.
    if (!value.is_number_integer())
        throw std::invalid_argument("checkout type is " + jsonTypeName(value).toStdString() + ", not an integer");
    return value.get<qint64>();
}

// Separates an absent value from a garbled one: null passes, a number or an object throws. It has
// to run before get<QString>() is called on the value.
void requireTextOrNull(const Json& value, const char* what)
{
    if (!value.is_null() && !value.is_string())
        throw std::invalid_argument(std::string(what) + " is " + jsonTypeName(value).toStdString() + ", not a text");
}

} // namespace

PaymentResultModel paymentResultOf(const CheckoutResult& checkout)
{
    // Needed for types 0 and 1 only. Type 1 with a non-empty text becomes a "url" redirect; with
    // null, an object or an empty text it becomes a failed result. Types 2 and -1 succeed whatever
    // the data is.
    const bool text = checkout.data.is_string() && !checkout.data.get<QString>().isEmpty();
    switch (checkout.type) {
    case 0:
        if (text)
            return PaymentResultModel::redirect({ checkout.data.get<QString>(), QStringLiteral("qrcode"), {} });
        return PaymentResultModel::failed({ QStringLiteral("Invalid payment QR data"), {}, {} });
    case 1:
        if (text)
            return PaymentResultModel::redirect({ checkout.data.get<QString>(), QStringLiteral("url"), {} });
        return PaymentResultModel::failed({ QStringLiteral("Invalid payment redirect data"), {}, {} });
    case 2:
    case -1:
        return PaymentResultModel::success({ {}, QStringLiteral("Payment successful"), {} });
    default:
        return PaymentResultModel::failed(
            { QStringLiteral("Unknown payment result type: ") + QString::number(checkout.type), {}, {} });
    }
}

QString OrderPanelApi::prefix(const char* xboard, const char* v2board) const
{
    return QString::fromUtf8(m_xboard ? xboard : v2board);
}

QCoro::Task<OrderResponse> OrderPanelApi::fetchUserOrders()
{
    // The operation captures this frame by reference and is itself a coroutine, so it must outlive
    // its task. Awaiting guarded here keeps both alive until the end; returning the task unawaited
    // would leave the captures dangling. The other methods follow the same pattern.
    std::function<QCoro::Task<OrderResponse>()> operation = [&]() -> QCoro::Task<OrderResponse> {
        const Json answer = co_await m_http->getRequest(QStringLiteral("/user/order/fetch"));
        co_return OrderResponse::fromJson(answer);
    };
    co_return co_await guarded<OrderResponse>(prefix("获取订单列表失败: ", "V2Board 获取订单列表失败: "), operation);
}

QCoro::Task<OrderModel> OrderPanelApi::getOrderDetails(QString tradeNo)
{
    std::function<QCoro::Task<OrderModel>()> operation = [&]() -> QCoro::Task<OrderModel> {
        // Encoding keeps a reserved character inside the parameter: "a&b" goes out as "a%26b"
        // instead of starting a second one. The encoded form is plain ASCII, so fromLatin1 loses
        // nothing.
        const Json answer = co_await m_http->getRequest(QStringLiteral("/user/order/detail?trade_no=")
                                                        + QString::fromLatin1(QUrl::toPercentEncoding(tradeNo)));
        const std::function<OrderModel(const Json&)> reader = [](const Json& map) { return OrderModel::fromJson(map); };
        if (!m_xboard)
            co_return extractMapData<OrderModel>(answer, reader, QStringLiteral("V2Board 订单详情"));
        if (auto order = extractMapDataNullable<OrderModel>(answer, reader, QStringLiteral("XBoard 订单详情")))
            co_return *order;
        // Reached when an XBoard answer yields no order. The panel's own message explains why, and
        // "Unknown error" stands in when it is null or absent.
        const Json message = member(answer, "message");
        throw ApiException(QStringLiteral("获取订单详情失败: ")
                           + (message.is_null() ? QStringLiteral("Unknown error") : jsonText(message)));
    };
    co_return co_await guarded<OrderModel>(prefix("获取订单详情失败: ", "V2Board 获取订单详情失败: "), operation);
}

QCoro::Task<ApiResponse<QString>> OrderPanelApi::createOrder(qint64 planId, QString period,
                                                             std::optional<QString> couponCode,
                                                             std::optional<qint64> depositAmount)
{
    using Response = ApiResponse<QString>;
    std::function<QCoro::Task<Response>()> operation = [&]() -> QCoro::Task<Response> {
        Json body = Json::object();
        body["plan_id"] = planId;
        body["period"] = period;
        // Without a coupon XBoard gets the key with null, while V2Board gets no key at all. An
        // empty code counts as no coupon for V2Board only.
        if (m_xboard)
            body["coupon_code"] = couponCode ? Json(*couponCode) : Json();
        else if (couponCode && !couponCode->isEmpty())
            body["coupon_code"] = *couponCode;
        if (depositAmount)
            body["deposit_amount"] = *depositAmount;
        const Json answer = co_await m_http->postRequest(QStringLiteral("/user/order/save"), body);
        if (m_xboard)
            co_return Response::fromJson(answer, [](const Json& data) { return jsonText(data); });
        const Json data = member(answer, "data");
        requireTextOrNull(data, "data");
        // The message is not used further, but one of the wrong kind still fails the call.
        requireTextOrNull(member(answer, "message"), "message");
        if (data.is_null())
            co_return Response { false, std::nullopt };
        co_return Response { true, data.get<QString>() };
    };
    co_return co_await guarded<Response>(prefix("创建订单失败: ", "V2Board 创建订单失败: "), operation);
}

QCoro::Task<CheckoutResult> OrderPanelApi::submitPayment(QString tradeNo, QString method)
{
    std::function<QCoro::Task<CheckoutResult>()> operation = [&]() -> QCoro::Task<CheckoutResult> {
        Json body = Json::object();
        body["trade_no"] = tradeNo;
        body["method"] = method;
        const Json answer = co_await m_http->postRequest(QStringLiteral("/user/order/checkout"), body);
        if (!m_xboard) {
            // A fraction must not round its way into "paid".
            const Json type = member(answer, "type");
            // An absent type fails here too, because member gives null for it; the default of 1
            // applies to XBoard only.
            if (!type.is_number_integer())
                throw std::invalid_argument("checkout type is " + jsonTypeName(type).toStdString()
                                            + ", not an integer");
            co_return CheckoutResult::fromJson(answer);
        }
        // XBoard may keep the result one level down: {"data": {"type": 0, "data": "abc"}} and
        // {"type": 0, "data": "abc"} both give type 0 with "abc". Without a type, either form is
        // read as type 1.
        const Json data = member(answer, "data");
        if (data.is_object())
            co_return CheckoutResult { checkoutType(member(data, "type")), member(data, "data") };
        co_return CheckoutResult { checkoutType(member(answer, "type")), data };
    };
    co_return co_await guarded<CheckoutResult>(prefix("提交支付失败: ", "V2Board 提交支付失败: "), operation);
}

// For XBoard any answer that arrives without an exception counts as cancelled, as its data is not
// looked at.
QCoro::Task<bool> OrderPanelApi::cancelOrder(QString tradeNo)
{
    std::function<QCoro::Task<bool>()> operation = [&]() -> QCoro::Task<bool> {
        Json body = Json::object();
        body["trade_no"] = tradeNo;
        const Json answer = co_await m_http->postRequest(QStringLiteral("/user/order/cancel"), body);
        // A V2Board panel that answers false did not cancel; anything else it did.
        co_return m_xboard || member(answer, "data") != Json(false);
    };
    co_return co_await guarded<bool>(prefix("取消订单失败: ", "V2Board 取消订单失败: "), operation);
}

QCoro::Task<QList<OrderModel>> OrderAdapter::getOrders()
{
    const OrderResponse response = co_await m_orders->fetchUserOrders();
    co_return response.data;
}

QCoro::Task<std::optional<OrderModel>> OrderAdapter::getOrder(QString tradeNo)
{
    co_return co_await m_orders->getOrderDetails(std::move(tradeNo));
}

QCoro::Task<QString> OrderAdapter::createOrder(qint64 planId, QString period, std::optional<QString> couponCode,
                                               std::optional<qint64> depositAmount)
{
    const auto response
        = co_await m_orders->createOrder(planId, std::move(period), std::move(couponCode), depositAmount);
    // V2Board's null data turns into an exception here, outside guarded, so this error carries no
    // panel prefix.
    if (!response.data)
        throw std::runtime_error("Order creation failed: no data returned");
    co_return *response.data;
}

QCoro::Task<PaymentResultModel> OrderAdapter::checkoutOrder(QString tradeNo, QString method)
{
    // A failed request or an unreadable type leaves as an exception. Only an answer that was read
    // but has an unknown type or unusable data becomes a failed result.
    const CheckoutResult checkout = co_await m_orders->submitPayment(std::move(tradeNo), std::move(method));
    co_return paymentResultOf(checkout);
}

QCoro::Task<bool> OrderAdapter::cancelOrder(QString tradeNo)
{
    co_return co_await m_orders->cancelOrder(std::move(tradeNo));
}

QCoro::Task<std::optional<CouponModel>> OrderAdapter::checkCoupon(QString code, qint64 planId,
                                                                  std::optional<QString> period)
{
    const auto response = co_await m_coupons->checkCoupon(std::move(code), planId, std::move(period));
    co_return response.data;
}

} // namespace kestivo::boardsdk
