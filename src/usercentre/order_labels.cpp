/*
 * Turns the fields of a panel order into the short texts and the tone that an order card draws.
 * orderStatusLabel hands back a message key for the caller to translate, whereas the period and
 * title functions return text already looked up through appLocalizations. orderAwaitsPayment
 * decides from the status, the trade number and the total whether the order still waits for its
 * payment.
 */
#include "usercentre/order_labels.h"

#include "common/money.h"
#include "l10n/app_localizations.h"

#include <QHash>

namespace kestivo::usercentre {

namespace {

QString text(const QString& key)
{
    return appLocalizations().text(key);
}

} // namespace

OrderStatusLabel orderStatusLabel(std::optional<qint64> status)
{
    // An absent status is read as -1, which no case matches, so it gets the grey unknown label
    // like any code outside 0 to 4.
    switch (status.value_or(-1)) {
    case 0:
        return { QStringLiteral("orderStatusPending"), QStringLiteral("orange") };
    case 1:
        return { QStringLiteral("orderStatusActivating"), QStringLiteral("blue") };
    case 2:
        return { QStringLiteral("orderStatusCancelled"), QStringLiteral("grey") };
    case 3:
        return { QStringLiteral("orderStatusCompleted"), QStringLiteral("green") };
    case 4:
        return { QStringLiteral("orderStatusOffset"), QStringLiteral("purple") };
    default:
        return { QStringLiteral("orderStatusUnknown"), QStringLiteral("grey") };
    }
}

QString orderPeriodText(const std::optional<QString>& period)
{
    // Built once, and holds message keys rather than texts, so the text is looked up at each call
    // and not frozen at the first.
    static const QHash<QString, QString> keys {
        { QStringLiteral("month_price"), QStringLiteral("periodMonth") },
        { QStringLiteral("quarter_price"), QStringLiteral("periodQuarter") },
        { QStringLiteral("half_year_price"), QStringLiteral("periodHalfYear") },
        { QStringLiteral("year_price"), QStringLiteral("periodYear") },
        { QStringLiteral("two_year_price"), QStringLiteral("periodTwoYear") },
        { QStringLiteral("three_year_price"), QStringLiteral("periodThreeYear") },
        { QStringLiteral("onetime_price"), QStringLiteral("xboardOneTimePayment") },
        { QStringLiteral("deposit"), QStringLiteral("mineBalanceRecharge") },
        { QStringLiteral("reset_price"), QStringLiteral("resetPackage") },
    };
    if (!period)
        return text(QStringLiteral("periodUnknown"));
    const auto key = keys.constFind(*period);
    return key == keys.cend() ? *period : text(*key);
}

QString orderTitle(const boardsdk::OrderModel& order)
{
    // Tested before the plan, so a deposit keeps its own title even when a plan is attached.
    if (order.period == QStringLiteral("deposit"))
        return text(QStringLiteral("mineBalanceRecharge"));
    if (order.orderPlan && !order.orderPlan->name.isEmpty())
        return order.orderPlan->name;
    return text(QStringLiteral("unknownPlan"));
}

QString orderAmountText(std::optional<qint64> cents)
{
    return QStringLiteral("¥ ") + (cents ? centsText(*cents) : QStringLiteral("-"));
}

QString orderTimeText(const DateTime& time)
{
    // Converted before formatting, because the pattern prints no zone that would tell the reader
    // which one is meant.
    return time.toQDateTime().toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

bool orderAwaitsPayment(const boardsdk::OrderModel& order)
{
    return order.status == 0 && order.tradeNo && !order.tradeNo->isEmpty() && order.totalAmount;
}

} // namespace kestivo::usercentre
