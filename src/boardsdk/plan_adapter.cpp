/*
 * Fetches the plans a panel sells and hands them on in the shape its kind allows. PlanPanelApi
 * sends the requests and reads the envelope; PlanAdapter awaits it and passes plans through
 * mapPlan, which blanks fields for V2Board. A single plan is asked for directly first, then looked
 * up in the full list.
 */
#include "boardsdk/plan_adapter.h"

#include "boardsdk/panel_guard.h"
#include "boardsdk/panel_lists.h"

namespace kestivo::boardsdk {

QCoro::Task<ApiResponse<QList<PlanModel>>> PlanPanelApi::fetchPlans()
{
    using Response = ApiResponse<QList<PlanModel>>;
    // The closure must outlive the coroutine it starts, since its captures live in it; this named
    // local keeps it in the frame until the await below ends.
    std::function<QCoro::Task<Response>()> operation = [&]() -> QCoro::Task<Response> {
        const Json answer = co_await m_http->getRequest(QStringLiteral("/user/plan/fetch"));
        if (m_xboard)
            co_return Response::fromJson(answer, [](const Json& data) { return readList<PlanModel>(data); });
        const Json data = answer.value("data", Json());
        if (data.is_null()) {
            // Nothing to list: a failed response with an empty list, not an error.
            co_return Response { false, QList<PlanModel>() };
        }
        co_return Response { true, readList<PlanModel>(data) };
    };
    co_return co_await guarded<Response>(
        m_xboard ? QStringLiteral("获取套餐列表失败: ") : QStringLiteral("V2Board 获取套餐列表失败: "), operation);
}

QCoro::Task<std::optional<PlanModel>> PlanPanelApi::fetchPlanById(qint64 id)
{
    std::function<QCoro::Task<std::optional<PlanModel>>()> operation = [&]() -> QCoro::Task<std::optional<PlanModel>> {
        const Json answer = co_await m_http->getRequest(QStringLiteral("/user/plan/fetch?id=") + QString::number(id));
        const Json data = answer.value("data", Json());
        if (data.is_object())
            co_return PlanModel::fromJson(data);
        // A list answer yields its first element; an empty one falls through to none.
        if (data.is_array() && !data.empty())
            co_return PlanModel::fromJson(data.at(0));
        co_return std::nullopt;
    };
    co_return co_await guarded<std::optional<PlanModel>>(
        m_xboard ? QStringLiteral("获取套餐详情失败: ") : QStringLiteral("V2Board 获取套餐详情失败: "), operation);
}

PlanModel PlanAdapter::mapPlan(const PlanModel& plan, bool xboard)
{
    if (xboard)
        return plan;
    return plan.copyWith([](PlanModel& p) {
        p.tags.reset();
        p.capacityLimit = Json();
        // PlanModel starts sell as true, so without this reset a V2Board plan would read as on
        // sale.
        p.sell.reset();
        p.resetTrafficMethod.reset();
        p.createdAt.reset();
        p.updatedAt.reset();
    });
}

QCoro::Task<QList<PlanModel>> PlanAdapter::getPlans()
{
    const auto response = co_await m_client->fetchPlans();
    QList<PlanModel> out;
    // Success is not looked at here: a response without data simply gives an empty list.
    for (const PlanModel& plan : response.data.value_or(QList<PlanModel>()))
        out.append(mapPlan(plan, m_client->xboard()));
    co_return out;
}

QCoro::Task<std::optional<PlanModel>> PlanAdapter::getPlan(qint64 id)
{
    try {
        const auto plan = co_await m_client->fetchPlanById(id);
        if (plan)
            co_return mapPlan(*plan, m_client->xboard());
    } catch (const std::exception&) {
        // Some panels refuse the single-plan request; the list still holds the plan.
    }
    // Reached after a caught exception and after an empty answer alike. Exceptions from this
    // request go to the caller.
    const QList<PlanModel> plans = co_await getPlans();
    for (const PlanModel& plan : plans) {
        if (plan.id == id)
            co_return plan;
    }
    co_return std::nullopt;
}

} // namespace kestivo::boardsdk
