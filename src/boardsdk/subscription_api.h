#pragma once

// The subscription family: the signed-in user's subscription link, plan,
// traffic, expiry and limits, from "/user/getSubscribe".

#include "common/date_time.h"
#include "common/record.h"
#include "common/record_codecs.h"

#include <QCoro/QCoroTask>

namespace kestivo::boardsdk {

/// The plan summary inside the subscription answer; numbers read tolerantly.
struct SubscriptionPlanModel {
    std::optional<QString> name;
    std::optional<qint64> id;
    /// Cents.
    std::optional<qint64> price;
    std::optional<QString> description;
    std::optional<qint64> transferEnable;
    std::optional<qint64> speedLimit;

    KESTIVO_RECORD(SubscriptionPlanModel, KESTIVO_FIELD(name),
                   KESTIVO_FIELD_CODEC(id, "id", record::LooseIntCodec<std::optional<qint64>>),
                   KESTIVO_FIELD_CODEC(price, "price", record::CentsCodec<std::optional<qint64>>),
                   KESTIVO_FIELD(description),
                   KESTIVO_FIELD_CODEC(transferEnable, "transfer_enable", record::LooseIntCodec<std::optional<qint64>>),
                   KESTIVO_FIELD_CODEC(speedLimit, "speed_limit", record::LooseIntCodec<std::optional<qint64>>))
};
/// The panel's own name for the summary.
using PlanDetails = SubscriptionPlanModel;

struct SubscriptionModel {
    std::optional<QString> subscribeUrl;
    /// A "plan" that is present must be a map.
    std::optional<SubscriptionPlanModel> plan;
    std::optional<QString> token;
    std::optional<DateTime> expiredAt;
    /// Bytes uploaded.
    std::optional<qint64> u;
    /// Bytes downloaded.
    std::optional<qint64> d;
    std::optional<qint64> transferEnable;
    std::optional<qint64> planId;
    std::optional<QString> email;
    std::optional<QString> uuid;
    std::optional<qint64> deviceLimit;
    std::optional<qint64> speedLimit;
    std::optional<DateTime> nextResetAt;

    KESTIVO_RECORD(SubscriptionModel, KESTIVO_FIELD_AS(subscribeUrl, "subscribe_url"), KESTIVO_FIELD(plan),
                   KESTIVO_FIELD(token),
                   KESTIVO_FIELD_CODEC(expiredAt, "expired_at", record::UnixTimeCodec<std::optional<DateTime>>),
                   KESTIVO_FIELD_CODEC(u, "u", record::LooseIntCodec<std::optional<qint64>>),
                   KESTIVO_FIELD_CODEC(d, "d", record::LooseIntCodec<std::optional<qint64>>),
                   KESTIVO_FIELD_CODEC(transferEnable, "transfer_enable", record::LooseIntCodec<std::optional<qint64>>),
                   KESTIVO_FIELD_CODEC(planId, "plan_id", record::LooseIntCodec<std::optional<qint64>>),
                   KESTIVO_FIELD(email), KESTIVO_FIELD(uuid),
                   KESTIVO_FIELD_CODEC(deviceLimit, "device_limit", record::LooseIntCodec<std::optional<qint64>>),
                   KESTIVO_FIELD_CODEC(speedLimit, "speed_limit", record::LooseIntCodec<std::optional<qint64>>),
                   KESTIVO_FIELD_CODEC(nextResetAt, "next_reset_at", record::UnixTimeCodec<std::optional<DateTime>>))
};

class SubscriptionApi {
public:
    virtual ~SubscriptionApi() = default;
    virtual QCoro::Task<SubscriptionModel> getSubscription() = 0;
    /// The subscription link, or an empty text when the panel gives none.
    virtual QCoro::Task<QString> getSubscribeUrl() = 0;
};

} // namespace kestivo::boardsdk
