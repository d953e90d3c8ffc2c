#pragma once

// What the purchase and top-up pages need of the payment notifier, the
// panel, the navigator and the toasts; start-up binds the real ones
// (paymentPageServicesFor), tests hand in their doubles.

#include "account/models/domain_order.h"
#include "account/models/domain_payment_method.h"
#include "account/models/domain_plan.h"
#include "account/models/domain_user.h"
#include "account/providers/session_holders.h"
#include "boardsdk/coupon_api.h"
#include "boardsdk/order_api.h"
#include "common/async/scheduler.h"
#include "common/required.h"
#include "payment/board_payment_notifier.h"
#include "state/app_controller_port.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace kestivo {

class HolderContainer;
class Router;

struct PaymentPageServices {
    // optional: the system scheduler when null (tests move the time by hand)
    Scheduler* scheduler = nullptr;
    std::shared_ptr<reactive::Value<std::optional<account::DomainUser>>> user;
    std::shared_ptr<reactive::Value<account::UIState>> paymentUi;
    Required<bool()> couponEnabled;
    /// Waits for the panel client; the coupon, none when refused. Throws.
    Required<QCoro::Task<std::optional<boardsdk::CouponModel>>(QString code, qint64 planId,
                                                               std::optional<QString> period)>
        checkCoupon;
    /// Waits for the panel client; none when the panel has no such order. Throws.
    Required<QCoro::Task<std::optional<boardsdk::OrderModel>>(QString tradeNo)> getOrder;
    Required<QCoro::Task<>()> loadPaymentMethods;
    Required<QList<account::DomainPaymentMethod>()> methods;
    Required<QCoro::Task<std::optional<QString>>(payment::ConfirmRecentOrders, QString period, qint64 planId,
                                                 std::optional<QString> couponCode)>
        createOrder;
    Required<QCoro::Task<std::optional<QString>>(qint64 cents, payment::ConfirmRecentOrders)> createDepositOrder;
    Required<QCoro::Task<std::optional<payment::PaymentCheckoutResult>>(QString methodId, QString tradeNo)>
        submitPayment;
    Required<QCoro::Task<std::optional<account::DomainPaymentMethod>>(QList<account::DomainPaymentMethod>,
                                                                      double amount)>
        selectMethod;
    /// True when the user chose to cancel the recent unpaid orders.
    Required<QCoro::Task<bool>(QList<account::DomainOrder>)> askCancelRecent;
    /// Started, not awaited.
    Required<void()> refreshAfterPayment;
    Required<void()> refreshUserInfo;
    Required<void(const QString&, ToastKind)> toast;
    /// Closes the page on top with a value (none: no value).
    Required<void(QVariant result)> closeTop;
    /// Back to the first screen.
    Required<void()> goHome;
    /// One plan read from the panel; none when it has no such plan.
    Required<QCoro::Task<std::optional<account::DomainPlan>>(qint64 planId)> fetchPlan;
    /// Opens the plan list.
    Required<void()> openPlans;
};

PaymentPageServices paymentPageServicesFor(HolderContainer& holders, Router& router);

/// "type, length and host" of checkout data, never the data itself: a
/// payment address or QR text carries the payment session.
QString describeCheckoutData(const QVariant& data);

} // namespace kestivo
