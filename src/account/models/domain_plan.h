#pragma once

// A plan on sale, independent of the panel kind. Prices are whole cents, as
// the panel sends them; the dates are optional and written by the lenient
// date rule.

#include "account/models/metadata_codec.h"
#include "account/models/safe_date.h"
#include "common/record.h"

#include <QStringList>

#include <optional>

namespace kestivo::account {

struct DomainPlan {
    qint64 id = 0;
    QString name;
    qint64 groupId = 0;
    /// GB.
    qint64 transferQuota = 0;
    std::optional<QString> description;
    QStringList tags;
    std::optional<qint64> speedLimit;
    std::optional<qint64> deviceLimit;
    bool isVisible = false;
    bool renewable = false;
    std::optional<qint64> sort;
    std::optional<qint64> onetimePrice;
    std::optional<qint64> monthlyPrice;
    std::optional<qint64> quarterlyPrice;
    std::optional<qint64> halfYearlyPrice;
    std::optional<qint64> yearlyPrice;
    std::optional<qint64> twoYearPrice;
    std::optional<qint64> threeYearPrice;
    std::optional<qint64> resetPrice;
    std::optional<DateTime> createdAt;
    std::optional<DateTime> updatedAt;
    Json metadata = Json::object();

    /// At least one period price above 0; the reset price does not count.
    bool hasPrice() const;

    KESTIVO_RECORD(DomainPlan, KESTIVO_FIELD(id), KESTIVO_FIELD(name), KESTIVO_FIELD(groupId),
                   KESTIVO_FIELD(transferQuota), KESTIVO_FIELD(description), KESTIVO_FIELD(tags),
                   KESTIVO_FIELD(speedLimit), KESTIVO_FIELD(deviceLimit), KESTIVO_FIELD(isVisible),
                   KESTIVO_FIELD(renewable), KESTIVO_FIELD(sort), KESTIVO_FIELD(onetimePrice),
                   KESTIVO_FIELD(monthlyPrice), KESTIVO_FIELD(quarterlyPrice), KESTIVO_FIELD(halfYearlyPrice),
                   KESTIVO_FIELD(yearlyPrice), KESTIVO_FIELD(twoYearPrice), KESTIVO_FIELD(threeYearPrice),
                   KESTIVO_FIELD(resetPrice), KESTIVO_FIELD_CODEC(createdAt, "createdAt", SafeDateCodec),
                   KESTIVO_FIELD_CODEC(updatedAt, "updatedAt", SafeDateCodec),
                   KESTIVO_FIELD_CODEC(metadata, "metadata", MetadataCodec))
};

} // namespace kestivo::account
