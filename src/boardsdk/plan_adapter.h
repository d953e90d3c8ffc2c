#pragma once

// PlanApi over one panel kind's client. The kinds differ in how the list's
// envelope is read and in which fields reach callers: V2Board plans carry no
// tags, capacity, sale switch, reset method or times.

#include "boardsdk/api_response.h"
#include "boardsdk/http_service.h"
#include "boardsdk/panel_kind_class.h"
#include "boardsdk/plan_api.h"

namespace kestivo::boardsdk {

class PlanPanelApi {
public:
    PlanPanelApi(std::shared_ptr<HttpService> http, bool xboard)
        : m_http(std::move(http))
        , m_xboard(xboard)
    { }
    QCoro::Task<ApiResponse<QList<PlanModel>>> fetchPlans();
    QCoro::Task<std::optional<PlanModel>> fetchPlanById(qint64 id);
    bool xboard() const { return m_xboard; }

private:
    std::shared_ptr<HttpService> m_http;
    bool m_xboard;
};

KESTIVO_PANEL_KIND_CLASS(V2BoardPlanApi, PlanPanelApi, http, false)
KESTIVO_PANEL_KIND_CLASS(XBoardPlanApi, PlanPanelApi, http, true)

class PlanAdapter : public PlanApi {
public:
    explicit PlanAdapter(std::unique_ptr<PlanPanelApi> client)
        : m_client(std::move(client))
    { }
    QCoro::Task<QList<PlanModel>> getPlans() override;
    QCoro::Task<std::optional<PlanModel>> getPlan(qint64 id) override;

    /// The plan as the kind hands it to callers.
    static PlanModel mapPlan(const PlanModel& plan, bool xboard);

private:
    std::unique_ptr<PlanPanelApi> m_client;
};

KESTIVO_PANEL_KIND_CLASS(V2BoardPlanAdapter, PlanAdapter, std::make_unique<V2BoardPlanApi>(http))
KESTIVO_PANEL_KIND_CLASS(XBoardPlanAdapter, PlanAdapter, std::make_unique<XBoardPlanApi>(http))

} // namespace kestivo::boardsdk
