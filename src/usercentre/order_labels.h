#pragma once

// What an order card shows of one panel order: the status chip, the billing
// period, the amount and the creation time.

#include "boardsdk/order_api.h"

#include <QString>

#include <optional>

namespace kestivo::usercentre {

struct OrderStatusLabel {
    QString key;
    /// "orange", "blue", "grey", "green" or "purple".
    QString tone;
};

OrderStatusLabel orderStatusLabel(std::optional<qint64> status);
/// The period's text in the interface language; an unknown key as received.
QString orderPeriodText(const std::optional<QString>& period);
/// "Top up" for a deposit, else the plan's name or "Unknown plan".
QString orderTitle(const boardsdk::OrderModel& order);
/// "¥ " and the cents as yuan with two decimals; none reads "-", never an amount.
QString orderAmountText(std::optional<qint64> cents);
/// "2024-05-01 09:05" in local time.
QString orderTimeText(const DateTime& time);
/// Unpaid, with a trade number and a total: the card offers its actions.
bool orderAwaitsPayment(const boardsdk::OrderModel& order);

} // namespace kestivo::usercentre
