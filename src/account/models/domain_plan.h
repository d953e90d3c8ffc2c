#pragma once

// A plan on sale, independent of the panel kind. Prices are real numbers in
// currency units (yuan); the dates are optional and written by the lenient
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
    std::optional<double> onetimePrice;
    std::optional<double> monthlyPrice;
    std::optional<double> quarterlyPrice;
    std::optional<double> halfYearlyPrice;
    std::optional<double> yearlyPrice;
    std::optional<double> twoYearPrice;
    std::optional<double> threeYearPrice;
    std::optional<double> resetPrice;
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
