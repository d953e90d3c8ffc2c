#pragma once

// The panel's notices. V2Board panels answer with the list; XBoard panels
// with a page map that holds the list under its own "data".

#include "panel_call.h"

namespace sim {

class NoticeRoutes : public RouteFamily {
public:
    explicit NoticeRoutes(PanelKind kind)
        : m_kind(kind)
    { }
    std::optional<PanelReply> handle(const PanelCall& call) override;

private:
    PanelKind m_kind;
};

} // namespace sim
