#pragma once

// "Go to Pay" on an unpaid order: the payment methods read again, the
// order's own method (or the only one, or the user's choice), the checkout,
// and then paid at once, or the QR dialog or the browser while the waiting
// overlay watches the order. A second tap on an order whose payment is
// still running does nothing, on every order page.

#include "views/payment/payment_page_services.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace kestivo {

struct OrderPaymentRequest {
    QString tradeNo;
    /// The method the order was created with.
    std::optional<qint64> paymentId;
    /// Cents.
    qint64 amountCents = 0;
};

class OrderPayment {
public:
    /// page: what asks; nothing is shown over it once it is gone.
    /// reloadOrders: the order list is read again.
    OrderPayment(QPointer<QObject> page, PaymentPageServices services, std::function<void()> reloadOrders);

    QCoro::Task<> pay(OrderPaymentRequest order) const;
    /// A payment of that order is running.
    static bool running(const QString& tradeNo);

private:
    void toast(const QString& text, ToastKind kind) const;
    void paid() const;
    QCoro::Task<> steps(OrderPaymentRequest order) const;

    QPointer<QObject> m_page;
    PaymentPageServices m_services;
    std::function<void()> m_reloadOrders;
};

} // namespace kestivo
