#pragma once

// The plan family: the plans the panel sells, with a price per period.

#include "boardsdk/price_cents_codec.h"
#include "common/record.h"
#include "common/record_codecs.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>

namespace kestivo::boardsdk {

/// One plan, as both panel kinds send it. "id", "transfer_enable" and "name"
/// must be there; a price that cannot be one (see PriceCentsCodec), or any
/// other member of the wrong kind, fails the whole answer.
struct PlanModel {
    using Cents = std::optional<qint64>;
    using Price = PriceCentsCodec;
    using Flag = record::IntFlagCodec<bool, false>;
    using OptionalFlag = record::IntFlagCodec<std::optional<bool>, false>;

    qint64 id = 0;
    qint64 groupId = 0;
    double transferEnable = 0;
    QString name;
    std::optional<QStringList> tags;
    std::optional<qint64> speedLimit;
    bool show = false;
    std::optional<QString> content;
    /// Prices per period, in cents; none where the period is not sold. The
    /// JSON keys are the period names orders use.
    Cents onetimePrice;
    Cents monthPrice;
    Cents quarterPrice;
    Cents halfYearPrice;
    Cents yearPrice;
    Cents twoYearPrice;
    Cents threeYearPrice;
    /// The price of a traffic reset.
    Cents resetPrice;
    Json capacityLimit;
    std::optional<qint64> deviceLimit;
    /// Absent on the panel: on sale. V2Board plans never tell (none).
    std::optional<bool> sell = true;
    bool renew = false;
    std::optional<qint64> resetTrafficMethod;
    std::optional<qint64> sort;
    /// Unix seconds.
    std::optional<qint64> createdAt;
    std::optional<qint64> updatedAt;

    KESTIVO_RECORD(PlanModel, KESTIVO_REQUIRED_CODEC(id, "id", record::WholeIdCodec<qint64>), KESTIVO_FIELD_AS(groupId, "group_id"),
                   KESTIVO_REQUIRED_AS(transferEnable, "transfer_enable"), KESTIVO_REQUIRED(name), KESTIVO_FIELD(tags),
                   KESTIVO_FIELD_AS(speedLimit, "speed_limit"), KESTIVO_FIELD_CODEC(show, "show", Flag),
                   KESTIVO_FIELD(content), KESTIVO_FIELD_CODEC(onetimePrice, "onetime_price", Price),
                   KESTIVO_FIELD_CODEC(monthPrice, "month_price", Price),
                   KESTIVO_FIELD_CODEC(quarterPrice, "quarter_price", Price),
                   KESTIVO_FIELD_CODEC(halfYearPrice, "half_year_price", Price),
                   KESTIVO_FIELD_CODEC(yearPrice, "year_price", Price),
                   KESTIVO_FIELD_CODEC(twoYearPrice, "two_year_price", Price),
                   KESTIVO_FIELD_CODEC(threeYearPrice, "three_year_price", Price),
                   KESTIVO_FIELD_CODEC(resetPrice, "reset_price", Price),
                   KESTIVO_FIELD_AS(capacityLimit, "capacity_limit"), KESTIVO_FIELD_AS(deviceLimit, "device_limit"),
                   KESTIVO_FIELD_CODEC(sell, "sell", OptionalFlag), KESTIVO_FIELD_CODEC(renew, "renew", Flag),
                   KESTIVO_FIELD_AS(resetTrafficMethod, "reset_traffic_method"), KESTIVO_FIELD(sort),
                   KESTIVO_FIELD_AS(createdAt, "created_at"), KESTIVO_FIELD_AS(updatedAt, "updated_at"))
};

class PlanApi {
public:
    virtual ~PlanApi() = default;
    /// In the panel's order.
    virtual QCoro::Task<QList<PlanModel>> getPlans() = 0;
    /// None when the panel has no such plan.
    virtual QCoro::Task<std::optional<PlanModel>> getPlan(qint64 id) = 0;
};

} // namespace kestivo::boardsdk
