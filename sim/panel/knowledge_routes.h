#pragma once

// The panel's knowledge base: article lists by language and category without
// their bodies (Chinese and English have some, Japanese has none), one
// article with its body by id (an unknown id is the panel's error 500), and
// the picture the English articles show, served without sign-in as a
// panel's static files are.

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

class KnowledgeImageRoutes : public RouteFamily {
public:
    std::optional<PanelReply> handle(const PanelCall& call) override;
};

} // namespace sim
