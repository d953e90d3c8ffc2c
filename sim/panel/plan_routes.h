#pragma once

// The plans the stand-in panel sells: one with every period, a one-time
// plan and a hidden one. V2Board plans carry flags as 1/0 and no tags or
// sale switch; XBoard plans carry booleans, tags and "sell".

#include "panel_call.h"

namespace sim {

/// An amount in cents as the kind sends it: XBoard as a float of cents.
Json centsJson(PanelKind kind, qint64 cents);
/// Every plan of the panel kind, the hidden one included.
Json planCatalog(PanelKind kind);
/// The price in cents of a plan's period ("month_price" …), or nothing when it is not sold.
std::optional<qint64> planPrice(PanelKind kind, int planId, const QString& period);

class PlanRoutes : public RouteFamily {
public:
    explicit PlanRoutes(PanelKind kind)
        : m_kind(kind)
    { }
    std::optional<PanelReply> handle(const PanelCall& call) override;

private:
    PanelKind m_kind;
};

} // namespace sim
