#pragma once

// Order history: the user's orders as the panel returns them, one card each.
// A reload keeps the cards on screen; a failed reload keeps them under the
// stale-data strip; a failure before any list shows the load-failure view.
// An unpaid order can be cancelled after the user confirms, or paid.

#include "boardsdk/order_api.h"
#include "common/required.h"
#include "ui/zuvi_toast.h"
#include "views/usercentre/order_payment.h"
#include "views/usercentre/panel_value_page.h"

#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

using OrderList = QList<boardsdk::OrderModel>;

struct OrderPageDeps {
    PanelValueDeps<OrderList> orders;
    /// True confirmed; false or none leaves the order alone.
    Required<QCoro::Task<std::optional<bool>>()> confirmCancel;
    Required<QCoro::Task<>()> ensureReady;
    /// The panel's answer: true when it cancelled the order.
    Required<QCoro::Task<bool>(QString tradeNo)> cancel;
    Required<void(QString text, ToastKind kind)> toast;
    /// The methods, the selector, the checkout and the toasts of "Go to Pay".
    PaymentPageServices payment;
};

/// Its face: "loading", "failed", "empty" or "list".
class OrderPageModel : public kestivo::PanelValuePage {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the router")
    /// One map an order: title, status, tone, period, amount, time, tradeNo,
    /// actionable.
    Q_PROPERTY(QVariantList orders READ orders NOTIFY changed FINAL)

public:
    explicit OrderPageModel(OrderPageDeps deps, QObject* parent = nullptr);
    ~OrderPageModel() override;

    QVariantList orders() const { return m_rows; }

    Q_INVOKABLE void cancelOrder(const QString& tradeNo);
    /// The cancel flow, awaited by tests.
    QCoro::Task<> cancelSteps(QString tradeNo);
    Q_INVOKABLE void goToPay(const QString& tradeNo);
    /// The payment of a listed order, awaited by tests.
    QCoro::Task<> paySteps(QString tradeNo);

protected:
    QString dataFace() const override;

private:
    void show(const OrderList& orders);

    OrderPageDeps m_deps;
    OrderPayment m_payment;
    OrderList m_orders;
    QVariantList m_rows;
};

} // namespace kestivo
