#pragma once

// The coupon family: whether a code may be used for a plan and period, and
// the coupon's terms. Panels send the coupon's numbers in several forms; the
// answer is normalised before it is read.

#include "boardsdk/api_response.h"
#include "boardsdk/http_service.h"
#include "boardsdk/panel_kind_class.h"
#include "common/date_time.h"
#include "common/record.h"
#include "common/record_codecs.h"

#include <QStringList>

namespace kestivo::boardsdk {

struct CouponModel {
    using Time = record::UnixTimeCodec<std::optional<DateTime>, false>;
    using Flag = record::IntFlagCodec<bool, false>;

    std::optional<qint64> id;
    std::optional<QString> name;
    std::optional<QString> code;
    /// 1: a fixed amount off, `value` in cents; 2: a percentage off, `value` in percent.
    std::optional<qint64> type;
    std::optional<qint64> value;
    std::optional<qint64> limitUse;
    std::optional<qint64> limitUseWithUser;
    /// Ids (as text) of the plans the coupon is limited to.
    std::optional<QStringList> limitPlanIds;
    /// The period keys the coupon is limited to (both panel kinds call it "limit_period").
    Json limitPeriod;
    std::optional<DateTime> startedAt;
    std::optional<DateTime> endedAt;
    bool show = false;
    std::optional<DateTime> createdAt;
    std::optional<DateTime> updatedAt;

    KESTIVO_RECORD(CouponModel, KESTIVO_FIELD(id), KESTIVO_FIELD(name), KESTIVO_FIELD(code), KESTIVO_FIELD(type),
                   KESTIVO_FIELD(value), KESTIVO_FIELD_AS(limitUse, "limit_use"),
                   KESTIVO_FIELD_AS(limitUseWithUser, "limit_use_with_user"),
                   KESTIVO_FIELD_AS(limitPlanIds, "limit_plan_ids"), KESTIVO_FIELD_AS(limitPeriod, "limit_period"),
                   KESTIVO_FIELD_CODEC(startedAt, "started_at", Time), KESTIVO_FIELD_CODEC(endedAt, "ended_at", Time),
                   KESTIVO_FIELD_CODEC(show, "show", Flag), KESTIVO_FIELD_CODEC(createdAt, "created_at", Time),
                   KESTIVO_FIELD_CODEC(updatedAt, "updated_at", Time))
};

/// A copy of the panel's coupon with its values brought into the reader's
/// types: plan ids as a list of texts, numbers given as text or with a
/// fraction as integers (rounded half away from zero), unreadable ones null.
Json normalizeCouponJson(const Json& json);

class CouponPanelApi {
public:
    CouponPanelApi(std::shared_ptr<HttpService> http, bool xboard)
        : m_http(std::move(http))
        , m_xboard(xboard)
    { }
    QCoro::Task<ApiResponse<CouponModel>> checkCoupon(QString code, qint64 planId, std::optional<QString> period);

private:
    std::shared_ptr<HttpService> m_http;
    bool m_xboard;
};

KESTIVO_PANEL_KIND_CLASS(V2BoardCouponApi, CouponPanelApi, http, false)
KESTIVO_PANEL_KIND_CLASS(XBoardCouponApi, CouponPanelApi, http, true)

} // namespace kestivo::boardsdk
