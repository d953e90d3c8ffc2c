/*
 * Shows the shared waiting overlay for a page and asks about recent unpaid orders, using the
 * actions in PaymentPageServices. The overlay's callbacks hold the page weakly and do nothing once
 * it is gone. confirmRecentOrdersFor hides the overlay for the question and, after a yes, shows it
 * again at the order creation step.
 */
#include "views/payment/payment_page_services.h"

#include "views/payment/payment_waiting_manager.h"

namespace kestivo {

void showPaymentWaitingFor(QObject* page, const PaymentPageServices& services, std::function<void()> onSuccess,
                           std::optional<QString> tradeNo)
{
    QPointer<QObject> shown(page);
    PaymentWaitingManager::instance()->show(
        [shown, closeTop = services.closeTop] {
            if (shown && closeTop)
                closeTop(QVariant());
        },
        [shown, onSuccess = std::move(onSuccess)] {
            if (shown && onSuccess)
                onSuccess();
        },
        std::move(tradeNo));
}

// The parameters are taken by value so that they live in the coroutine frame across the wait for
// the answer.
QCoro::Task<bool> confirmRecentOrdersFor(QPointer<QObject> page, PaymentPageServices services,
                                         std::function<void()> onSuccess, QList<account::DomainOrder> orders)
{
    auto& overlay = *PaymentWaitingManager::instance();
    overlay.hide();
    if (!page)
        co_return false;
    const bool cancel = co_await services.askCancelRecent(std::move(orders));
    if (cancel && page) {
        showPaymentWaitingFor(page, services, std::move(onSuccess), std::nullopt);
        overlay.updateStep(payment::PaymentStep::createOrder);
    }
    co_return cancel;
}

} // namespace kestivo
