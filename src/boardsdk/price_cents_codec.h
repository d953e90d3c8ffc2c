#pragma once

// The codec of an amount the panel sends in cents.

#include "common/money.h"
#include "common/record.h"

#include <optional>

namespace kestivo::boardsdk {

/// Cents that must be a price when present (see readPriceCents): a negative,
/// fractional, oversized or unreadable amount fails the answer, so the page
/// shows its error instead of an amount the panel never meant. Null is none.
struct PriceCentsCodec {
    static Json write(const std::optional<qint64>& value) { return value ? Json(*value) : Json(nullptr); }
    static std::optional<qint64> read(const Json& j)
    {
        if (j.is_null())
            return std::nullopt;
        const std::optional<qint64> cents = readPriceCents(j);
        if (!cents)
            record::fail("expected an amount in cents from 0 to " + std::to_string(kMaxPriceCents) + ", got "
                         + j.dump(-1, ' ', false, Json::error_handler_t::replace));
        return cents;
    }
};

} // namespace kestivo::boardsdk
