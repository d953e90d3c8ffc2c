#pragma once

// The panel's notices, newest first. Both kinds page them by five with the
// page number in "current" and answer with the page's list beside the total,
// without their envelope.

#include "panel_call.h"

namespace sim {

class NoticeRoutes : public RouteFamily {
public:
    NoticeRoutes(PanelKind kind, const Json& notices)
        : m_kind(kind)
        , m_notices(notices)
    { }

    /// The notices served until a test changes them.
    static Json defaultNotices(PanelKind kind);

    std::optional<PanelReply> handle(const PanelCall& call) override;

private:
    PanelKind m_kind;
    const Json& m_notices;
};

} // namespace sim
