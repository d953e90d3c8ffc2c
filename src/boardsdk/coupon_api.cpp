/*
 * Asks the panel whether a coupon code may be used for a plan and reads the coupon's terms from
 * the answer. The raw coupon goes through normalizeCouponJson before the record reader sees it.
 * One client serves both panel kinds, and its flag chooses how the answer is unwrapped and which
 * failure prefix is used.
 */
#include "boardsdk/coupon_api.h"

#include "boardsdk/panel_guard.h"
#include "common/loose_number.h"

namespace kestivo::boardsdk {

namespace {

// Text is tried as an integer before double, which cannot hold every integer above 2^53. "500"
// gives 500, "12.5" gives 13 and "abc" gives null; integers and other non-text values pass
// unchanged.
Json wholeNumber(const Json& value)
{
    if (value.is_number_float()) {
        const auto rounded = roundHalfAway(value.get<double>());
        return rounded ? Json(*rounded) : Json();
    }
    if (!value.is_string())
        return value;
    bool ok = false;
    const qint64 whole = value.get<QString>().toLongLong(&ok, 10);
    if (ok)
        return whole;
    const double real = value.get<QString>().toDouble(&ok);
    const auto rounded = ok ? roundHalfAway(real) : std::nullopt;
    return rounded ? Json(*rounded) : Json();
}

} // namespace

Json normalizeCouponJson(const Json& json)
{
    Json out = json;
    auto ids = out.find("limit_plan_ids");
    // An empty text, a number or an object becomes null, while an empty list stays an empty list.
    if (ids != out.end() && !ids->is_null()) {
        Json list = Json::array();
        if (ids->is_array()) {
            for (const Json& id : *ids)
                list.push_back(jsonText(id));
            *ids = list;
        } else if (ids->is_string() && !ids->get<QString>().isEmpty()) {
            // "1, 2,,3" becomes the list "1", "2", "3".
            for (const QString& piece : ids->get<QString>().split(u',')) {
                if (!piece.trimmed().isEmpty())
                    list.push_back(piece.trimmed());
            }
            *ids = list;
        } else {
            *ids = Json();
        }
    }
    // Only keys already present are rewritten; a missing one is not added.
    for (const char* key : { "id", "type", "value", "limit_use", "limit_use_with_user", "started_at", "ended_at",
                             "created_at", "updated_at" }) {
        auto it = out.find(key);
        if (it != out.end())
            *it = wholeNumber(*it);
    }
    return out;
}

QCoro::Task<ApiResponse<CouponModel>> CouponPanelApi::checkCoupon(QString code, qint64 planId,
                                                                  std::optional<QString> period)
{
    using Response = ApiResponse<CouponModel>;
    std::function<QCoro::Task<Response>()> operation = [&]() -> QCoro::Task<Response> {
        Json body = Json::object();
        body["code"] = code;
        body["plan_id"] = planId;
        if (period && !period->isEmpty())
            body["period"] = *period;
        const Json answer = co_await m_http->postRequest(QStringLiteral("/user/coupon/check"), body);
        const std::function<CouponModel(const Json&)> reader
            = [](const Json& data) { return CouponModel::fromJson(normalizeCouponJson(data)); };
        // XBoard's envelope is read as sent. For V2Board only the data map is read, and the
        // envelope is built here with success set to true.
        if (m_xboard)
            co_return Response::fromJson(answer, reader);
        co_return Response { true, extractMapData<CouponModel>(answer, reader, QStringLiteral("V2Board 优惠券验证")) };
    };
    co_return co_await guarded<Response>(
        m_xboard ? QStringLiteral("验证优惠券失败: ") : QStringLiteral("V2Board 检查优惠券失败: "), operation);
}

} // namespace kestivo::boardsdk
