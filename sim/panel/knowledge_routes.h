#pragma once

// The panel's knowledge base: articles by language (Chinese and English have
// some, Japanese has none) and one article by id.

#include "panel_call.h"

namespace sim {

class KnowledgeRoutes : public RouteFamily {
public:
    explicit KnowledgeRoutes(PanelKind kind)
        : m_kind(kind)
    { }
    std::optional<PanelReply> handle(const PanelCall& call) override;

private:
    PanelKind m_kind;
};

} // namespace sim
