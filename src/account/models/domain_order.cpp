/*
 * Translates order states to and from the panel's numeric codes, and to fixed labels.
 */
#include "account/models/domain_order.h"

namespace kestivo::account {

// The code is the member's position, so inserting or reordering members changes it.
int OrderStatusX::code(OrderStatus status)
{
    return int(status);
}

QString OrderStatusX::label(OrderStatus status)
{
    switch (status) {
    case OrderStatus::pending:
        return QStringLiteral("待支付");
    case OrderStatus::processing:
        return QStringLiteral("开通中");
    case OrderStatus::canceled:
        return QStringLiteral("已取消");
    case OrderStatus::completed:
        return QStringLiteral("已完成");
    case OrderStatus::discounted:
        return QStringLiteral("已折抵");
    }
    // Reached only by a value outside the enum.
    return {};
}

OrderStatus OrderStatusX::fromCode(qint64 code)
{
    // Compares as 64-bit numbers, so 4294967297 is not cut down to 1.
    for (const OrderStatus status : enumValues<OrderStatus>())
        if (OrderStatusX::code(status) == code)
            return status;
    return OrderStatus::pending;
}

} // namespace kestivo::account
