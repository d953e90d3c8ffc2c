/*
 * Builds a fixed catalogue of three plans in the shape of the given panel kind and answers plan
 * requests from it. The catalogue is built anew on each call, so the route and planPrice() work
 * from the same figures and share no state. Prices go out through centsJson(), and planPrice()
 * rounds them back to whole cents.
 */
#include "plan_routes.h"

#include <cmath>

namespace sim {

namespace {

const char* const kPeriods[] = { "month_price",    "quarter_price",    "half_year_price", "year_price",
                                 "two_year_price", "three_year_price", "onetime_price",   "reset_price" };

// The id picks the variant: 1 and 2 have their own content and limits, and other ids take the
// general branch. Prices are whole cents, and a period left out of the list stays null.
Json plan(PanelKind kind, int id, const char* name, bool show,
          std::initializer_list<std::pair<const char*, Json>> prices)
{
    const bool x = kind == PanelKind::xboard;
    Json out { { "id", id }, { "group_id", 1 }, { "transfer_enable", id == 2 ? 500 : 100 }, { "name", name } };
    if (x)
        out["tags"] = id == 1 ? Json::array({ "streaming", "hot" }) : Json::array();
    out["speed_limit"] = id == 1 ? Json() : Json(300);
    out["show"] = x ? Json(show) : Json(show ? 1 : 0);
    // As panels fill it: a list with a badge and features, Markdown, or HTML.
    if (id == 1)
        out["content"] = R"([{"label":{"text":"Popular","textColor":"#ffffff","background":"#e8542f"}},)"
                         R"({"feature":"Streaming unlocked","support":true},{"feature":"4K video","support":true},)"
                         R"({"feature":"Dedicated line","support":false}])";
    else if (id == 2)
        out["content"] = "**Pay once**, use it for life.\n\n- 500 GB in all\n- No renewals";
    else
        out["content"] = std::string("<p>") + name + " plan</p>";
    // The nulls have to come before the prices: in the other order this loop would wipe them.
    for (const char* period : kPeriods)
        out[period] = Json();
    for (const auto& [period, price] : prices)
        out[period] = centsJson(kind, price.get<qint64>());
    if (x) {
        out["capacity_limit"] = id == 1 ? Json(500) : Json();
        out["sell"] = show;
    }
    out["device_limit"] = id == 2 ? Json() : Json(3);
    out["renew"] = x ? Json(id != 2) : Json(id != 2 ? 1 : 0);
    out["reset_traffic_method"] = id == 1 ? Json(0) : Json();
    out["sort"] = id;
    out["created_at"] = 1700000000 + id;
    out["updated_at"] = 1710000000 + id;
    return out;
}

} // namespace

// For XBoard the result is a float even when the arithmetic is exact: 29900 becomes 299.0 and then
// 29900.0.
Json centsJson(PanelKind kind, qint64 cents)
{
    // XBoard keeps prices in currency units and multiplies them back into
    // cents in floating point: 19.99 arrives as 1998.9999999999998.
    if (kind == PanelKind::xboard)
        return Json((double(cents) / 100.0) * 100.0);
    return Json(cents);
}

Json planCatalog(PanelKind kind)
{
    Json plans = Json::array();
    plans.push_back(plan(kind, 1, "Standard", true,
                         { { "month_price", 1999 },
                           { "quarter_price", 5499 },
                           { "half_year_price", 9999 },
                           { "year_price", 17999 },
                           { "two_year_price", 32999 },
                           { "three_year_price", 45999 },
                           { "reset_price", 999 } }));
    plans.push_back(plan(kind, 2, "Lifetime", true, { { "onetime_price", 29900 } }));
    plans.push_back(plan(kind, 3, "Legacy", false, { { "month_price", 990 } }));
    return plans;
}

std::optional<qint64> planPrice(PanelKind kind, int planId, const QString& period)
{
    for (const Json& p : planCatalog(kind)) {
        if (p.at("id") != planId)
            continue;
        // An unknown period name and a period that is not sold both end up as null here, and so
        // give no price.
        const Json price = p.value(period.toStdString(), Json());
        // Rounding undoes the float form: 1998.9999999999998 gives 1999, where a plain cast would
        // give 1998.
        if (price.is_number())
            return std::llround(price.get<double>());
    }
    return std::nullopt;
}

std::optional<PanelReply> PlanRoutes::handle(const PanelCall& call)
{
    if (!call.is("GET", "/user/plan/fetch"))
        return std::nullopt;
    const Json plans = planCatalog(m_kind);
    if (call.query.hasQueryItem(QStringLiteral("id"))) {
        bool ok = false;
        const int id = call.queryValue(QStringLiteral("id")).toInt(&ok);
        for (const Json& p : plans) {
            // V2Board refuses a plan it does not show; XBoard answers for it.
            const bool hidden = p.at("show") == Json(0);
            // Json holds a boolean and a number to be unequal, so only V2Board's 0 counts as
            // hidden. Plan 3 is therefore found for XBoard, whose flag is false. An id that is not
            // a number matches no plan and ends in the 400 below.
            if (ok && p.at("id") == id && !hidden)
                return success(m_kind, p);
        }
        return failure(m_kind, 400, QStringLiteral("该订阅不存在"));
    }
    Json shown = Json::array();
    for (const Json& p : plans) {
        // Both forms of the flag are tested, so the list leaves out plan 3 for either kind.
        if (p.at("show") == Json(true) || p.at("show") == Json(1))
            shown.push_back(p);
    }
    return success(m_kind, shown);
}

} // namespace sim
