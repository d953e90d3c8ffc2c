#pragma once

// Which method pays an unpaid order again without asking the user.

#include "account/models/domain_payment_method.h"

#include <QList>

#include <optional>

namespace kestivo::usercentre {

/// The order's own method while it is offered; else the only one offered,
/// or the first when there is nothing to pay. None: the user chooses (or
/// nothing is offered).
std::optional<account::DomainPaymentMethod>
orderPaymentMethodWithoutAsking(const QList<account::DomainPaymentMethod>& offered, std::optional<qint64> paymentId,
                                qint64 amountCents);

} // namespace kestivo::usercentre
