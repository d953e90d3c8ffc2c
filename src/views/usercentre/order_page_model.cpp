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

QCoro::Task<> readIgnoringFailure(std::function<QCoro::Task<OrderList>()> future)
{
    try {
        co_await future();
    } catch (...) {
        // The failure is the value's own state, which the page shows.
    }
}

QCoro::Task<> readAgain(std::function<void()> invalidate, std::function<QCoro::Task<OrderList>()> future)
{
    invalidate();
    co_await future();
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
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_payment(this, m_deps.payment, [self = QPointer<OrderPageModel>(this)] {
        if (self)
            self->refresh();
    })
{
    m_watch = reactive::watch(m_deps.node, [this](const auto&, const AsyncValue<OrderList>& now) { update(now); });
    load();
    update(m_deps.node->get());
}

OrderPageModel::~OrderPageModel() = default;

QString OrderPageModel::face() const
{
    if (m_hasList)
        return m_rows.isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
    return m_loadFailed ? QStringLiteral("failed") : QStringLiteral("loading");
}

void OrderPageModel::load()
{
    detachTask(readIgnoringFailure(m_deps.future));
}

void OrderPageModel::refresh()
{
    m_deps.invalidate();
    load();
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
    if (self)
        self->refresh();
    else
        deps.invalidate();
}

void OrderPageModel::goToPay(const QString& tradeNo)
{
    detachTask(paySteps(tradeNo));
}

QCoro::Task<> OrderPageModel::paySteps(QString tradeNo)
{
    OrderPaymentRequest request;
    bool listed = false;
    for (const auto& order : m_orders) {
        if (order.tradeNo == tradeNo && usercentre::orderAwaitsPayment(order)) {
            listed = true;
            request.tradeNo = tradeNo;
            request.paymentId = order.paymentId;
            request.amount = double(order.totalAmount.value_or(0)) / 100;
        }
    }
    if (!listed)
        co_return;
    // A copy: a pop may delete the page while the payment runs.
    const OrderPayment payment = m_payment;
    co_await payment.pay(std::move(request));
}

void OrderPageModel::update(const AsyncValue<OrderList>& value)
{
    m_loading = value.isLoading;
    if (value.isLoading) {
        // The list on screen stays while it loads again.
    } else if (value.value) {
        m_stale = false;
        if (m_loadFailed)
            m_loadFailed->deleteLater();
        m_loadFailed = nullptr;
        show(*value.value);
    } else if (value.error) {
        m_stale = m_hasList;
        if (!m_hasList && !m_loadFailed) {
            LoadFailedSettings settings;
            settings.title = text("loadFailed");
            settings.error = humanizeError(value.error);
            settings.onRetry
                = [invalidate = m_deps.invalidate, future = m_deps.future] { return readAgain(invalidate, future); };
            settings.diagnose = m_deps.diagnose;
            m_loadFailed = new LoadFailedModel(std::move(settings), this);
        }
    }
    Q_EMIT changed();
}

void OrderPageModel::show(const OrderList& orders)
{
    m_orders = orders;
    m_rows.clear();
    for (const auto& order : orders)
        m_rows.append(orderRow(order));
    m_hasList = true;
}

} // namespace kestivo
