/*
 * Turns a plan's price into what the buyer pays, in whole cents. The coupon is worked out first
 * and gives the final price; priceBreakdown then takes the VIP discount off that already lowered
 * price and lastly covers what it can from the balance. Coupon terms that cannot be give no value,
 * which priceBreakdown reads as no final price and so starts from the base price. The functions
 * share no state.
 */
#include "payment/price_calculator.h"

#include "common/money.h"

#include <algorithm>
#include <cmath>

namespace kestivo::payment {

std::optional<qint64> PriceCalculator::couponDiscount(std::optional<qint64> couponType,
                                                      std::optional<qint64> couponValue, qint64 price)
{
    if (!couponType || !couponValue || price <= 0)
        return 0;
    // Bounded below the largest price, so the products below cannot overflow.
    price = std::min(price, kMaxPriceCents);
    qint64 discount = 0;
    if (*couponType == 1) {
        if (*couponValue < 0 || *couponValue > kMaxPriceCents)
            return std::nullopt;
        discount = *couponValue;
    } else if (*couponType == 2) {
        if (*couponValue < 0 || *couponValue > 100)
            return std::nullopt;
        // Adding half the divisor rounds to the nearest cent: 15 per cent of 999 is 14985, plus 50
        // and divided by 100 gives 150.
        discount = (price * *couponValue + 50) / 100;
    }
    // A fixed amount may exceed the price: 500 off a price of 300 takes 300, so the final price
    // stops at 0.
    return std::min(discount, price);
}

std::optional<qint64> PriceCalculator::calculateFinalPrice(std::optional<qint64> couponType,
                                                           std::optional<qint64> couponValue, qint64 price)
{
    const std::optional<qint64> discount = couponDiscount(couponType, couponValue, price);
    if (!discount)
        return std::nullopt;
    return std::max<qint64>(price - *discount, 0);
}

QString PriceCalculator::formatPrice(qint64 cents)
{
    return yuanSignText(cents);
}

QString PriceCalculator::formatTraffic(qint64 gigabytes)
{
    if (gigabytes < 1024)
        return QString::number(gigabytes) + QStringLiteral("GB");
    return QString::number(double(gigabytes) / 1024, 'f', 1) + QStringLiteral("TB");
}

bool isUsableVipRate(std::optional<double> rate)
{
    return rate && std::isfinite(*rate) && *rate > 0 && *rate <= 100;
}

qint64 vipDiscountAmount(std::optional<double> rate, qint64 price)
{
    if (!isUsableVipRate(rate) || price <= 0)
        return 0;
    // The rate in ten-thousandths of a per cent, so the discount is integer
    // arithmetic: at most 10^6 times at most 10^12 cents fits 64 bits.
    const qint64 rateUnits = qint64(std::round(*rate * 10'000));
    const qint64 bounded = std::min(price, kMaxPriceCents);
    // A rate of 8.5 is 85,000 units; on 1999 cents the product is 169,915,000, and with the half
    // added the division gives 170.
    return (bounded * rateUnits + 500'000) / 1'000'000;
}

QString formatRate(double rate)
{
    if (rate == std::trunc(rate))
        return QString::number(qint64(rate));
    return QString::number(rate, 'f', 1);
}

PriceBreakdown priceBreakdown(qint64 basePrice, std::optional<qint64> finalPrice, std::optional<qint64> couponDiscount,
                              std::optional<qint64> balance, std::optional<double> userDiscount)
{
    PriceBreakdown out;
    out.basePrice = basePrice;
    // Nothing lowers a price below 0 or raises it.
    const bool usableFinal = finalPrice && *finalPrice >= 0 && *finalPrice <= basePrice;
    qint64 price = usableFinal ? *finalPrice : basePrice;
    if (usableFinal && couponDiscount && *couponDiscount > 0 && *couponDiscount <= basePrice)
        out.couponDiscount = couponDiscount;
    // The VIP rate applies to the price after the coupon. With a final price of 8000, a rate of 10
    // and a balance of 5000, the discount is 800, the price after it 7200 and the amount due 2200.
    out.vipDiscount = vipDiscountAmount(userDiscount, price);
    price -= out.vipDiscount;
    out.afterDiscount = price;
    const qint64 used = balance && *balance > 0 ? std::min(*balance, price) : 0;
    out.amountDue = price - used;
    if (used > 0)
        out.balanceUsed = used;
    if (balance && *balance > 0 && *balance > price)
        out.balanceLeft = *balance - price;
    return out;
}

} // namespace kestivo::payment
