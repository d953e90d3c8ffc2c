/*
 * Picks the payment method for an order from those offered, or gives none when the choice has to
 * be the user's.
 */
#include "usercentre/order_payment_method.h"

namespace kestivo::usercentre {

std::optional<account::DomainPaymentMethod>
orderPaymentMethodWithoutAsking(const QList<account::DomainPaymentMethod>& offered, std::optional<qint64> paymentId,
                                qint64 amountCents)
{
    if (offered.isEmpty())
        return std::nullopt;
    if (paymentId) {
        for (const auto& method : offered) {
            if (method.id == *paymentId)
                return method;
        }
    }
    // Also reached when the order's own method is no longer offered. The list is not empty here,
    // so first() is valid.
    if (offered.size() == 1 || amountCents <= 0)
        return offered.first();
    return std::nullopt;
}

} // namespace kestivo::usercentre
