#pragma once

// The waiting overlay as one page uses it: shown over the page with the
// page's own close and success actions, which run only while the page is
// there; and the question about recent unpaid orders, which hides the
// overlay meanwhile and brings it back (at order creation) when the user
// cancels them. A value: a page's coroutine copies it and may outlive the page.

#include "account/models/domain_order.h"
#include "payment/board_payment_notifier.h"

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace kestivo {

class PagePaymentWaiting {
public:
    PagePaymentWaiting(QObject* page, std::function<void()> onClose, std::function<void()> onSuccess);

    /// Replaces any overlay shown; nothing once the page is gone.
    void show(std::optional<QString> tradeNo) const;
    /// ask: true when the user chose to cancel the recent orders.
    payment::ConfirmRecentOrders
    confirmRecentOrders(std::function<QCoro::Task<bool>(QList<account::DomainOrder>)> ask) const;

private:
    QPointer<QObject> m_page;
    std::function<void()> m_onClose;
    std::function<void()> m_onSuccess;
};

} // namespace kestivo
