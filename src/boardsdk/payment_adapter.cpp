/*
 * Fetches the payment methods and reads them by panel kind. The work runs inside guarded, so an
 * exception that leaves the operation reaches the caller as a BoardException, prefixed for the
 * kind unless it already was one. The adapter then hands on the list alone, without the rest of
 * the response.
 */
#include "boardsdk/payment_adapter.h"

#include "boardsdk/panel_guard.h"

namespace kestivo::boardsdk {

QCoro::Task<ApiResponse<QList<PaymentMethodModel>>> PaymentPanelApi::getPaymentMethods()
{
    using Response = ApiResponse<QList<PaymentMethodModel>>;
    std::function<QCoro::Task<Response>()> operation = [&]() -> QCoro::Task<Response> {
        const Json answer = co_await m_http->getRequest(QStringLiteral("/user/order/getPaymentMethod"));
        const bool xboard = m_xboard;
        const std::function<QList<PaymentMethodModel>(const Json&)> readMethods = [xboard](const Json& data) {
            if (!data.is_array())
                throw std::invalid_argument("payment methods are " + jsonTypeName(data).toStdString() + ", not a list");
            QList<PaymentMethodModel> out;
            for (const Json& method : data)
                out.append(PaymentMethodModel::read(method, xboard));
            return out;
        };
        if (m_xboard)
            co_return Response::fromJson(answer, readMethods);
        const Json data = answer.value("data", Json());
        // On V2Board panels missing or null data gives false with an empty list and doesn't throw;
        // any other value that is not a list makes readMethods throw.
        if (data.is_null())
            co_return Response { false, QList<PaymentMethodModel>() };
        co_return Response { true, readMethods(data) };
    };
    co_return co_await guarded<Response>(
        m_xboard ? QStringLiteral("获取支付方式失败: ") : QStringLiteral("V2Board 获取支付方式失败: "), operation);
}

QCoro::Task<QList<PaymentMethodModel>> PaymentAdapter::getPaymentMethods()
{
    const auto response = co_await m_client->getPaymentMethods();
    // A response without data becomes an empty list, so callers can't tell it from a panel with no
    // methods.
    co_return response.data.value_or(QList<PaymentMethodModel>());
}

} // namespace kestivo::boardsdk
