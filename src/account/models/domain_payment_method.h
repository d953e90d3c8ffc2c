#pragma once

// One way to pay and the fee it adds to an amount.

#include "account/models/metadata_codec.h"
#include "common/record.h"

#include <optional>

namespace kestivo::account {

struct DomainPaymentMethod {
    qint64 id = 0;
    QString name;
    std::optional<QString> iconUrl;
    /// Percent of the amount; 0 for none.
    double feePercentage = 0;
    bool isAvailable = false;
    std::optional<QString> description;
    std::optional<double> minAmount;
    std::optional<double> maxAmount;
    Json config = Json::object();
    /// Holds "handling_fee_fixed_cents", the fixed fee per payment in cents.
    Json metadata = Json::object();

    KESTIVO_RECORD(DomainPaymentMethod, KESTIVO_FIELD(id), KESTIVO_FIELD(name), KESTIVO_FIELD(iconUrl),
                   KESTIVO_FIELD(feePercentage), KESTIVO_FIELD(isAvailable), KESTIVO_FIELD(description),
                   KESTIVO_FIELD(minAmount), KESTIVO_FIELD(maxAmount),
                   KESTIVO_FIELD_CODEC(config, "config", MetadataCodec),
                   KESTIVO_FIELD_CODEC(metadata, "metadata", MetadataCodec))
};

namespace DomainPaymentMethodX {
/// "handling_fee_fixed_cents" of the metadata; 0 when absent, null or not a number.
double feeFixedCents(const DomainPaymentMethod& method);
bool hasFee(const DomainPaymentMethod& method);
/// The fee in yuan for an amount in yuan, in whole cents rounded half away
/// from zero; 0 without a fee.
double calculateFee(const DomainPaymentMethod& method, double amount);
} // namespace DomainPaymentMethodX

} // namespace kestivo::account
