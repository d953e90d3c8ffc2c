#pragma once

// One order of the account and its status; totals are whole cents.

#include "account/models/metadata_codec.h"
#include "account/models/safe_date.h"
#include "common/enum_traits.h"
#include "common/record.h"

#include <optional>

namespace kestivo::account {

KESTIVO_ENUM(OrderStatus, pending, processing, canceled, completed, discounted)
// Records hash and convert their fields through argument-dependent lookup.
using ::kestivo::from_json;
using ::kestivo::qHash;
using ::kestivo::to_json;

namespace OrderStatusX {
/// The panel's code of a status (0 to 4 in member order).
int code(OrderStatus status);
/// The fixed label; the pages show localized texts instead.
QString label(OrderStatus status);
/// The member with that code; any other code gives pending.
OrderStatus fromCode(qint64 code);
} // namespace OrderStatusX

struct DomainOrder {
    QString tradeNo;
    /// 0 when the panel names none.
    qint64 planId = 0;
    QString period;
    /// Cents.
    qint64 totalAmount = 0;
    OrderStatus status = OrderStatus::pending;
    std::optional<QString> planName;
    DateTime createdAt;
    /// No producer sets it.
    std::optional<DateTime> paidAt;
    /// Holds "payment_id" when the order names its payment method.
    Json metadata = Json::object();

    KESTIVO_RECORD(DomainOrder, KESTIVO_FIELD(tradeNo), KESTIVO_FIELD(planId), KESTIVO_FIELD(period),
                   KESTIVO_FIELD(totalAmount), KESTIVO_FIELD(status), KESTIVO_FIELD(planName),
                   KESTIVO_FIELD_CODEC(createdAt, "createdAt", IsoDateCodec),
                   KESTIVO_FIELD_CODEC(paidAt, "paidAt", SafeDateCodec),
                   KESTIVO_FIELD_CODEC(metadata, "metadata", MetadataCodec))
};

} // namespace kestivo::account
