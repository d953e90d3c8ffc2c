/*
 * Plain value types for invitations, each holding its data directly and naming its fields again in
 * KESTIVO_RECORD. DomainInvite nests the codes and the statistics, while commission records stand
 * apart from it. Dates and metadata name a codec in that list; the other fields do not.
 */
#pragma once

// The account's invitation state: its codes, the commission statistics
// (real numbers in yuan) and the commission records.

#include "account/models/metadata_codec.h"
#include "account/models/safe_date.h"
#include "common/record.h"

#include <QList>

#include <optional>

namespace kestivo::account {

struct DomainInviteCode {
    QString code;
    /// 1 when the panel's status flag is set, else 0; a generated code starts at 0.
    int status = 0;
    DateTime createdAt;
    /// No producer sets it.
    std::optional<DateTime> usedAt;
    // Starts as an empty object, since a default-constructed Json would be null.
    Json metadata = Json::object();

    // Codec entries spell the field name as text, so renaming a member leaves that text as it was.
    KESTIVO_RECORD(DomainInviteCode, KESTIVO_FIELD(code), KESTIVO_FIELD(status),
                   KESTIVO_FIELD_CODEC(createdAt, "createdAt", IsoDateCodec),
                   KESTIVO_FIELD_CODEC(usedAt, "usedAt", SafeDateCodec),
                   KESTIVO_FIELD_CODEC(metadata, "metadata", MetadataCodec))
};

struct InviteStats {
    qint64 invitedCount = 0;
    /// Percent.
    double commissionRate = 0;
    // Fractions of a yuan are kept: 12.5 here is 12.50 yuan, an amount DomainOrder would hold as
    // 1250 cents.
    double pendingCommission = 0;
    double availableCommission = 0;
    double totalCommission = 0;
    Json metadata = Json::object();

    KESTIVO_RECORD(InviteStats, KESTIVO_FIELD(invitedCount), KESTIVO_FIELD(commissionRate),
                   KESTIVO_FIELD(pendingCommission), KESTIVO_FIELD(availableCommission), KESTIVO_FIELD(totalCommission),
                   KESTIVO_FIELD_CODEC(metadata, "metadata", MetadataCodec))
};

struct DomainInvite {
    QList<DomainInviteCode> codes;
    InviteStats stats;
    Json metadata = Json::object();

    KESTIVO_RECORD(DomainInvite, KESTIVO_FIELD(codes), KESTIVO_FIELD(stats),
                   KESTIVO_FIELD_CODEC(metadata, "metadata", MetadataCodec))
};

struct DomainCommission {
    qint64 id = 0;
    QString tradeNo;
    /// Yuan.
    double amount = 0;
    // A plain number; this header defines no enum for its values.
    int status = 0;
    DateTime createdAt;
    Json metadata = Json::object();

    KESTIVO_RECORD(DomainCommission, KESTIVO_FIELD(id), KESTIVO_FIELD(tradeNo), KESTIVO_FIELD(amount),
                   KESTIVO_FIELD(status), KESTIVO_FIELD_CODEC(createdAt, "createdAt", IsoDateCodec),
                   KESTIVO_FIELD_CODEC(metadata, "metadata", MetadataCodec))
};

} // namespace kestivo::account
