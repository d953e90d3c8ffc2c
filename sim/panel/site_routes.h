#pragma once

// The guest configuration a visitor reads before signing in: registration
// rules and the human-verification service. V2Board panels send 0 for an
// unused whitelist; XBoard panels send the list and a turnstile site key.

#include "panel_call.h"

namespace sim {

class SiteRoutes : public RouteFamily {
public:
    explicit SiteRoutes(PanelKind kind)
        : m_kind(kind)
    { }
    std::optional<PanelReply> handle(const PanelCall& call) override;

private:
    PanelKind m_kind;
};

} // namespace sim
