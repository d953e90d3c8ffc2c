#pragma once

// The signed-in account as the whole client sees it, whatever panel serves
// it. Its JSON form is the cache form kept between runs; the reader is
// lenient about dates and numbers and fills defaults for keys older
// versions did not write.

#include "account/models/metadata_codec.h"
#include "account/models/safe_date.h"
#include "common/date_time.h"
#include "common/record.h"

#include <QString>

#include <optional>

namespace kestivo::account {

struct DomainUser {
    QString email;
    QString uuid;
    QString avatarUrl;
    std::optional<qint64> planId;
    /// Bytes.
    qint64 transferLimit = 0;
    /// Left 0 by the panel mappers: usage comes from the subscription.
    qint64 uploadedBytes = 0;
    qint64 downloadedBytes = 0;
    qint64 balanceInCents = 0;
    qint64 commissionBalanceInCents = 0;
    std::optional<DateTime> expiredAt;
    std::optional<DateTime> lastLoginAt;
    std::optional<DateTime> createdAt;
    bool banned = false;
    bool remindExpire = true;
    bool remindTraffic = true;
    std::optional<double> discount;
    std::optional<double> commissionRate;
    std::optional<QString> telegramId;
    Json metadata = Json::object();

    KESTIVO_RECORD(DomainUser, KESTIVO_REQUIRED(email), KESTIVO_REQUIRED(uuid), KESTIVO_REQUIRED(avatarUrl),
                   KESTIVO_FIELD(planId), KESTIVO_REQUIRED(transferLimit), KESTIVO_REQUIRED(uploadedBytes),
                   KESTIVO_REQUIRED(downloadedBytes), KESTIVO_REQUIRED(balanceInCents),
                   KESTIVO_REQUIRED(commissionBalanceInCents),
                   KESTIVO_FIELD_CODEC(expiredAt, "expiredAt", SafeDateCodec),
                   KESTIVO_FIELD_CODEC(lastLoginAt, "lastLoginAt", SafeDateCodec),
                   KESTIVO_FIELD_CODEC(createdAt, "createdAt", SafeDateCodec), KESTIVO_FIELD(banned),
                   KESTIVO_FIELD(remindExpire), KESTIVO_FIELD(remindTraffic), KESTIVO_FIELD(discount),
                   KESTIVO_FIELD(commissionRate), KESTIVO_FIELD(telegramId),
                   KESTIVO_FIELD_CODEC(metadata, "metadata", MetadataCodec))
};

} // namespace kestivo::account
