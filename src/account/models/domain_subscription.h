#pragma once

// The signed-in account's subscription: download address, plan, traffic and
// limits. Its JSON form is the cache form kept between runs; the address and
// the token are credentials and are written there only encrypted.

#include "account/models/metadata_codec.h"
#include "account/models/safe_date.h"
#include "account/models/sealed_text_codec.h"
#include "common/date_time.h"
#include "common/record.h"

#include <QString>

#include <optional>

namespace kestivo::account {

struct DomainSubscription {
    QString subscribeUrl;
    QString email;
    QString uuid;
    /// 0 when the account holds no plan.
    qint64 planId = 0;
    std::optional<QString> planName;
    std::optional<QString> token;
    qint64 transferLimit = 0;
    qint64 uploadedBytes = 0;
    qint64 downloadedBytes = 0;
    /// False when the panel reported neither upload nor download figures.
    bool hasUsageData = true;
    std::optional<qint64> speedLimit;
    std::optional<qint64> deviceLimit;
    /// None: no end date.
    std::optional<DateTime> expiredAt;
    std::optional<DateTime> nextResetAt;
    Json metadata = Json::object();

    KESTIVO_RECORD(DomainSubscription, KESTIVO_FIELD_CODEC(subscribeUrl, "subscribeUrl", SealedTextCodec),
                   KESTIVO_REQUIRED(email), KESTIVO_REQUIRED(uuid), KESTIVO_REQUIRED(planId), KESTIVO_FIELD(planName),
                   KESTIVO_FIELD_CODEC(token, "token", SealedOptionalTextCodec), KESTIVO_REQUIRED(transferLimit),
                   KESTIVO_REQUIRED(uploadedBytes), KESTIVO_REQUIRED(downloadedBytes), KESTIVO_FIELD(hasUsageData),
                   KESTIVO_FIELD(speedLimit), KESTIVO_FIELD(deviceLimit),
                   KESTIVO_FIELD_CODEC(expiredAt, "expiredAt", SafeDateCodec),
                   KESTIVO_FIELD_CODEC(nextResetAt, "nextResetAt", SafeDateCodec),
                   KESTIVO_FIELD_CODEC(metadata, "metadata", MetadataCodec))
};

/// Derived values of a subscription.
namespace DomainSubscriptionX {
/// Limit minus uploads and downloads; 0 when nothing is left.
qint64 remainingBytes(const DomainSubscription& s);
/// Nothing left, a zero limit included: callers that take a zero limit as
/// unlimited test transferLimit themselves.
bool isTrafficExhausted(const DomainSubscription& s);
/// The panel-corrected clock lies after expiredAt; false without an end date.
bool isExpired(const DomainSubscription& s);
} // namespace DomainSubscriptionX

} // namespace kestivo::account
