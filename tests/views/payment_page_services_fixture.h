#pragma once

// The purchase and top-up pages' services with every neighbour quiet: the
// panel has no methods, orders or plans and refuses every coupon, the user
// keeps the recent orders, and the page's navigation and toasts go nowhere.
// Tests replace the members they watch.

#include "views/payment/payment_page_services.h"

namespace kestivo::test {

inline PaymentPageServices quietPaymentPageServices()
{
    using account::DomainPaymentMethod;
    return PaymentPageServices {
        .user = nullptr,
        .paymentUi = nullptr,
        .couponEnabled = [] { return true; },
        .checkCoupon
        = [](QString, qint64, std::optional<QString>) -> QCoro::Task<std::optional<boardsdk::CouponModel>> {
            co_return std::nullopt;
        },
        .getOrder = [](QString) -> QCoro::Task<std::optional<boardsdk::OrderModel>> { co_return std::nullopt; },
        .loadPaymentMethods = []() -> QCoro::Task<> { co_return; },
        .methods = [] { return QList<DomainPaymentMethod> {}; },
        .createOrder = [](payment::ConfirmRecentOrders, QString, qint64,
                          std::optional<QString>) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
        .createDepositOrder
        = [](qint64, payment::ConfirmRecentOrders) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
        .submitPayment = [](QString, QString) -> QCoro::Task<std::optional<payment::PaymentCheckoutResult>> {
            co_return std::nullopt;
        },
        .selectMethod = [](QList<DomainPaymentMethod>, double) -> QCoro::Task<std::optional<DomainPaymentMethod>> {
            co_return std::nullopt;
        },
        .askCancelRecent = [](QList<account::DomainOrder>) -> QCoro::Task<bool> { co_return false; },
        .refreshAfterPayment = [] {},
        .refreshUserInfo = [] {},
        .toast = [](const QString&, ToastKind) {},
        .closeTop = [](QVariant) {},
        .goHome = [] {},
        .fetchPlan = [](qint64) -> QCoro::Task<std::optional<account::DomainPlan>> { co_return std::nullopt; },
        .openPlans = [] {},
    };
}

} // namespace kestivo::test
