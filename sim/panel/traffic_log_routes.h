#pragma once

// The account's daily traffic log. V2Board panels answer with the list of
// records; XBoard panels here group them by month in a map of lists.

#include "panel_call.h"

namespace sim {

class TrafficLogRoutes : public RouteFamily {
public:
    explicit TrafficLogRoutes(PanelKind kind)
        : m_kind(kind)
    { }
    std::optional<PanelReply> handle(const PanelCall& call) override;

private:
    PanelKind m_kind;
};

} // namespace sim
