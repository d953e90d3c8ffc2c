/*
 * Computes a payment method's fee from a percentage and a fixed part, working in cents and
 * returning yuan.
 */
#include "account/models/domain_payment_method.h"

#include <cmath>

namespace kestivo::account {

double DomainPaymentMethodX::feeFixedCents(const DomainPaymentMethod& method)
{
    const auto it = method.metadata.find("handling_fee_fixed_cents");
    if (it == method.metadata.end() || !it->is_number())
        return 0;
    return it->get<double>();
}

bool DomainPaymentMethodX::hasFee(const DomainPaymentMethod& method)
{
    return method.feePercentage > 0 || feeFixedCents(method) > 0;
}

double DomainPaymentMethodX::calculateFee(const DomainPaymentMethod& method, double amount)
{
    if (!hasFee(method))
        return 0;
    // std::round takes halves away from zero.
    const double cents = std::round(amount * 100);
    // For 99.99 yuan at 2.5 percent plus 50 cents: 9999 cents give 249.975, the sum 299.975 rounds
    // to 300, and the fee is 3 yuan.
    const double percentagePart = cents * method.feePercentage / 100;
    const double fee = std::round(percentagePart + feeFixedCents(method));
    return fee / 100;
}

} // namespace kestivo::account
