/*
 * Turns the user's orders into the rows QML shows and runs the cancel and pay flows behind their
 * buttons. Each list that arrives goes through show(), which replaces m_orders, searched by the
 * pay flow, and m_rows, read by QML. Both flows start as detached coroutines that can outlast the
 * page, so they work on copies and touch the page only through a guarded pointer.
 */
#include "views/usercentre/order_page_model.h"

#include "common/async/detached_task.h"
#include "common/humanize_error.h"
#include "l10n/app_localizations.h"
#include "usercentre/order_labels.h"

namespace kestivo {

namespace {

QString text(const char* key)
{
    return appLocalizations().text(QString::fromLatin1(key));
}

QVariantMap orderRow(const boardsdk::OrderModel& order)
{
    const usercentre::OrderStatusLabel status = usercentre::orderStatusLabel(order.status);
    return { { QStringLiteral("title"), usercentre::orderTitle(order) },
             { QStringLiteral("status"), appLocalizations().text(status.key) },
             { QStringLiteral("tone"), status.tone },
             { QStringLiteral("period"), usercentre::orderPeriodText(order.period) },
             { QStringLiteral("amount"), usercentre::orderAmountText(order.totalAmount) },
             { QStringLiteral("time"), order.createdAt ? usercentre::orderTimeText(*order.createdAt) : QString() },
             { QStringLiteral("tradeNo"), order.tradeNo.value_or(QString()) },
             { QStringLiteral("actionable"), usercentre::orderAwaitsPayment(order) } };
}

} // namespace

OrderPageModel::OrderPageModel(OrderPageDeps deps, QObject* parent)
    : PanelValuePage(parent)
    , m_deps(std::move(deps))
    , m_payment(this, m_deps.payment, [self = QPointer<OrderPageModel>(this)] {
        // Copies of m_payment carry this callback and can outlive the page, hence the guard.
        if (self)
            self->refresh();
    })
{
    // Comes last because the view handles the current value while it is being built, so show() may
    // run before this call returns.
    showPanelValue<OrderList>(m_deps.orders, [this](const OrderList& list) { show(list); });
}

OrderPageModel::~OrderPageModel() = default;

QString OrderPageModel::dataFace() const
{
    return m_rows.isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
}

void OrderPageModel::cancelOrder(const QString& tradeNo)
{
    detachTask(cancelSteps(tradeNo));
}

QCoro::Task<> OrderPageModel::cancelSteps(QString tradeNo)
{
    const OrderPageDeps deps = m_deps;
    const QPointer<OrderPageModel> self(this);
    const std::optional<bool> confirmed = co_await deps.confirmCancel();
    // A dialog closed without an answer gives no value and stops here just like false.
    if (confirmed != true || tradeNo.isEmpty())
        co_return;
    try {
        co_await deps.ensureReady();
        // A panel that keeps the order answers false: that is no success.
        if (co_await deps.cancel(tradeNo))
            deps.toast(text("orderCancelledDone"), ToastKind::success);
        else
            deps.toast(text("operationFailed"), ToastKind::error);
    } catch (...) {
        deps.toast(text("operationFailed") + QStringLiteral(": ") + humanizeError(std::current_exception()),
                   ToastKind::error);
    }
    // The list is read again after a failure too, since the order may have changed on the panel.
    // With the page gone, invalidating alone makes the next reader fetch a new list.
    if (self)
        self->refresh();
    else
        deps.orders.invalidate();
}

void OrderPageModel::goToPay(const QString& tradeNo)
{
    detachTask(paySteps(tradeNo));
}

QCoro::Task<> OrderPageModel::paySteps(QString tradeNo)
{
    OrderPaymentRequest request;
    bool listed = false;
    // The request is built from the list last shown, so a trade number that is not in it, or whose
    // order no longer awaits payment, starts nothing.
    for (const auto& order : m_orders) {
        if (order.tradeNo == tradeNo && usercentre::orderAwaitsPayment(order)) {
            listed = true;
            request.tradeNo = tradeNo;
            request.paymentId = order.paymentId;
            request.amountCents = *order.totalAmount;
        }
    }
    if (!listed)
        co_return;
    // A copy: a pop may delete the page while the payment runs.
    const OrderPayment payment = m_payment;
    co_await payment.pay(std::move(request));
}

// Emits nothing itself: the view signals the change after this returns, when both lists match.
void OrderPageModel::show(const OrderList& orders)
{
    m_orders = orders;
    m_rows.clear();
    for (const auto& order : orders)
        m_rows.append(orderRow(order));
}

} // namespace kestivo
