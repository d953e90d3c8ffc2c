#include "payment/price_calculator.h"

#include <algorithm>
#include <cmath>

namespace kestivo::payment {

double PriceCalculator::couponDiscount(std::optional<qint64> couponType, std::optional<qint64> couponValue,
                                       double price)
{
    if (!couponType || !couponValue)
        return 0;
    double discount = 0;
    if (*couponType == 1)
        discount = double(*couponValue) / 100;
    else if (*couponType == 2)
        discount = double(*couponValue) * price / 100;
    return discount > price ? price : discount;
}

double PriceCalculator::calculateFinalPrice(std::optional<qint64> couponType, std::optional<qint64> couponValue,
                                            double price)
{
    const double left = price - couponDiscount(couponType, couponValue, price);
    return left > 0 ? left : 0;
}

QString PriceCalculator::formatPrice(double amount)
{
    return QStringLiteral("¥") + QString::number(amount, 'f', 2);
}

QString PriceCalculator::formatTraffic(qint64 gigabytes)
{
    if (gigabytes < 1024)
        return QString::number(gigabytes) + QStringLiteral("GB");
    return QString::number(double(gigabytes) / 1024, 'f', 1) + QStringLiteral("TB");
}

double vipDiscountAmount(std::optional<double> rate, double price)
{
    if (!rate || *rate <= 0 || price <= 0)
        return 0;
    // std::round takes halves away from zero.
    const double cents = std::round(price * 100);
    return std::round(cents * *rate / 100) / 100;
}

QString formatRate(double rate)
{
    if (rate == std::trunc(rate))
        return QString::number(qint64(rate));
    return QString::number(rate, 'f', 1);
}

PriceBreakdown priceBreakdown(double basePrice, std::optional<double> finalPrice, std::optional<double> couponDiscount,
                              std::optional<double> balance, std::optional<double> userDiscount)
{
    PriceBreakdown out;
    out.basePrice = basePrice;
    double price = finalPrice.value_or(basePrice);
    if (couponDiscount && *couponDiscount > 0)
        out.couponDiscount = couponDiscount;
    out.vipDiscount = vipDiscountAmount(userDiscount, price);
    price -= out.vipDiscount;
    out.afterDiscount = price;
    const double used = balance && *balance > 0 ? std::min(*balance, price) : 0;
    out.amountDue = price - used;
    if (used > 0)
        out.balanceUsed = used;
    if (balance && *balance > 0 && *balance > price)
        out.balanceLeft = *balance - price;
    return out;
}

} // namespace kestivo::payment
