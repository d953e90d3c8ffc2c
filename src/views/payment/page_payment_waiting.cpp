/*
 * Lends the shared payment waiting overlay to one page. The page's callbacks are wrapped so that
 * they test the page when they are called, not when the overlay is shown. The question about
 * recent orders takes the overlay down first, waits for the answer, and puts it back only if the
 * user agreed to cancel and the page still exists.
 */
#include "views/payment/page_payment_waiting.h"

#include "views/payment/payment_waiting_manager.h"

namespace kestivo {

namespace {

std::function<void()> whilePageShown(const QPointer<QObject>& page, std::function<void()> action)
{
    return [page, action = std::move(action)] {
        if (page && action)
            action();
    };
}

QCoro::Task<bool> askOverTheOverlay(PagePaymentWaiting waiting, QPointer<QObject> page,
                                    std::function<QCoro::Task<bool>(QList<account::DomainOrder>)> ask,
                                    QList<account::DomainOrder> orders)
{
    auto& overlay = *PaymentWaitingManager::instance();
    overlay.hide();
    if (!page || !ask)
        co_return false;
    const bool cancel = co_await ask(std::move(orders));
    // The page may have been destroyed while the question was open, so it is tested again. show
    // comes before updateStep so that the step applies to the new overlay.
    if (cancel && page) {
        waiting.show(std::nullopt);
        overlay.updateStep(payment::PaymentStep::createOrder);
    }
    co_return cancel;
}

} // namespace

PagePaymentWaiting::PagePaymentWaiting(QObject* page, std::function<void()> onClose, std::function<void()> onSuccess)
    : m_page(page)
    , m_onClose(std::move(onClose))
    , m_onSuccess(std::move(onSuccess))
{ }

void PagePaymentWaiting::show(std::optional<QString> tradeNo) const
{
    if (!m_page)
        return;
    PaymentWaitingManager::instance()->show(whilePageShown(m_page, m_onClose), whilePageShown(m_page, m_onSuccess),
                                            std::move(tradeNo));
}

payment::ConfirmRecentOrders
PagePaymentWaiting::confirmRecentOrders(std::function<QCoro::Task<bool>(QList<account::DomainOrder>)> ask) const
{
    return [waiting = *this, ask = std::move(ask)](QList<account::DomainOrder> orders) {
        return askOverTheOverlay(waiting, waiting.m_page, ask, std::move(orders));
    };
}

} // namespace kestivo
