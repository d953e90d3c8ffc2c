#pragma once

// The price rules of the purchase page and the plan list: the price after a
// coupon, the VIP discount, the breakdown the summary card shows, and the
// texts of a price and a traffic quota. Amounts are yuan as real numbers; a
// coupon's value is cents (type 1) or per cent (type 2).

#include <QString>

#include <optional>

namespace kestivo::payment {

struct PriceCalculator {
    /// Never below 0; no rounding.
    static double calculateFinalPrice(std::optional<qint64> couponType, std::optional<qint64> couponValue,
                                      double price);
    /// The coupon's discount on a price: at most the price.
    static double couponDiscount(std::optional<qint64> couponType, std::optional<qint64> couponValue, double price);
    /// "¥" and two decimals.
    static QString formatPrice(double amount);
    /// "100GB" below 1024, else "1.5TB".
    static QString formatTraffic(qint64 gigabytes);
};

/// The VIP discount in yuan: whole cents, halves away from zero; 0 without
/// a rate or for a price or rate of 0 or less.
double vipDiscountAmount(std::optional<double> rate, double price);

/// A rate with no decimals when whole, else one.
QString formatRate(double rate);

/// What the summary card shows for a selected period.
struct PriceBreakdown {
    double basePrice = 0;
    /// Shown when a coupon took something off.
    std::optional<double> couponDiscount;
    /// Shown when above 0.
    double vipDiscount = 0;
    /// The price after coupon and VIP discount.
    double afterDiscount = 0;
    double amountDue = 0;
    std::optional<double> balanceUsed;
    std::optional<double> balanceLeft;
    bool showsOriginal() const { return couponDiscount || vipDiscount > 0; }
};

PriceBreakdown priceBreakdown(double basePrice, std::optional<double> finalPrice, std::optional<double> couponDiscount,
                              std::optional<double> balance, std::optional<double> userDiscount);

} // namespace kestivo::payment
