#pragma once

// The account's daily traffic log. V2Board panels answer with the list of
// records; XBoard panels with the list, newest first, in their success
// envelope.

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
