#pragma once

// The price rules of the purchase page and the plan list: the price after a
// coupon, the VIP discount, the breakdown the summary card shows, and the
// texts of a price and a traffic quota. Amounts are whole cents; a coupon's
// value is cents (type 1) or per cent (type 2).

#include <QString>

#include <optional>

namespace kestivo::payment {

struct PriceCalculator {
    /// The price after the coupon: from 0 to the price. None when the
    /// coupon's terms cannot be (see couponDiscount).
    static std::optional<qint64> calculateFinalPrice(std::optional<qint64> couponType,
                                                     std::optional<qint64> couponValue, qint64 price);
    /// The coupon's discount on a price, from 0 to the price; a percentage
    /// rounds half a cent away from zero. No coupon or an unknown type: 0.
    /// None when the terms cannot be a discount (a negative or oversized
    /// amount, a percentage outside 0..100), so a coupon never raises a price.
    static std::optional<qint64> couponDiscount(std::optional<qint64> couponType, std::optional<qint64> couponValue,
                                                qint64 price);
    /// "¥" and two decimals.
    static QString formatPrice(qint64 cents);
    /// "100GB" below 1024, else "1.5TB".
    static QString formatTraffic(qint64 gigabytes);
};

/// A VIP rate the discount may use: a per cent above 0 and at most 100.
bool isUsableVipRate(std::optional<double> rate);
/// The VIP discount in cents, halves away from zero; 0 without a usable rate
/// or for a price of 0 or less.
qint64 vipDiscountAmount(std::optional<double> rate, qint64 price);

/// A rate with no decimals when whole, else one.
QString formatRate(double rate);

/// What the summary card shows for a selected period, in cents.
struct PriceBreakdown {
    qint64 basePrice = 0;
    /// Shown when a coupon took something off.
    std::optional<qint64> couponDiscount;
    /// Shown when above 0.
    qint64 vipDiscount = 0;
    /// The price after coupon and VIP discount.
    qint64 afterDiscount = 0;
    qint64 amountDue = 0;
    std::optional<qint64> balanceUsed;
    std::optional<qint64> balanceLeft;
    bool showsOriginal() const { return couponDiscount || vipDiscount > 0; }
};

/// A final price or discount outside 0..basePrice is taken as none.
PriceBreakdown priceBreakdown(qint64 basePrice, std::optional<qint64> finalPrice, std::optional<qint64> couponDiscount,
                              std::optional<qint64> balance, std::optional<double> userDiscount);

} // namespace kestivo::payment
