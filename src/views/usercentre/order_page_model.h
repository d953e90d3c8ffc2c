#pragma once

// Order history: the user's orders as the panel returns them, one card each.
// A reload keeps the cards on screen; a failed reload keeps them under the
// stale-data strip; a failure before any list shows the load-failure view.
// An unpaid order can be cancelled after the user confirms, or paid.

#include "boardsdk/order_api.h"
#include "common/async/async_holder.h"
#include "common/net_diagnosis.h"
#include "common/reactive.h"
#include "ui/zuvi_toast.h"
#include "views/signin/load_failed_model.h"
#include "views/usercentre/order_payment.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

using OrderList = QList<boardsdk::OrderModel>;

struct OrderPageDeps {
    std::shared_ptr<reactive::Value<AsyncValue<OrderList>>> node;
    /// The list, read when none has been (or since the last invalidation).
    std::function<QCoro::Task<OrderList>()> future;
    std::function<void()> invalidate;
    /// True confirmed; false or none leaves the order alone.
    std::function<QCoro::Task<std::optional<bool>>()> confirmCancel;
    std::function<QCoro::Task<>()> ensureReady;
    /// The panel's answer: true when it cancelled the order.
    std::function<QCoro::Task<bool>(QString tradeNo)> cancel;
    std::function<void(QString text, ToastKind kind)> toast;
    std::function<QCoro::Task<NetDiagnosis>()> diagnose;
    /// The methods, the selector, the checkout and the toasts of "Go to Pay".
    PaymentPageServices payment;
};

class OrderPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the router")
    /// "loading", "failed", "empty" or "list".
    Q_PROPERTY(QString face READ face NOTIFY changed FINAL)
    Q_PROPERTY(bool loading READ loading NOTIFY changed FINAL)
    /// A reload failed while a list is shown.
    Q_PROPERTY(bool stale READ stale NOTIFY changed FINAL)
    /// One map an order: title, status, tone, period, amount, time, tradeNo,
    /// actionable.
    Q_PROPERTY(QVariantList orders READ orders NOTIFY changed FINAL)
    Q_PROPERTY(kestivo::LoadFailedModel* loadFailed READ loadFailed NOTIFY changed FINAL)

public:
    explicit OrderPageModel(OrderPageDeps deps, QObject* parent = nullptr);
    ~OrderPageModel() override;

    QString face() const;
    bool loading() const { return m_loading; }
    bool stale() const { return m_stale; }
    QVariantList orders() const { return m_rows; }
    LoadFailedModel* loadFailed() const { return m_loadFailed; }

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void cancelOrder(const QString& tradeNo);
    /// The cancel flow, awaited by tests.
    QCoro::Task<> cancelSteps(QString tradeNo);
    Q_INVOKABLE void goToPay(const QString& tradeNo);
    /// The payment of a listed order, awaited by tests.
    QCoro::Task<> paySteps(QString tradeNo);

Q_SIGNALS:
    void changed();

private:
    void update(const AsyncValue<OrderList>& value);
    void show(const OrderList& orders);
    void load();

    OrderPageDeps m_deps;
    OrderPayment m_payment;
    reactive::Subscription m_watch;
    OrderList m_orders;
    QVariantList m_rows;
    bool m_hasList = false;
    bool m_loading = true;
    bool m_stale = false;
    QPointer<LoadFailedModel> m_loadFailed;
};

} // namespace kestivo
