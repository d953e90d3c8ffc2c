#include "notice_routes.h"

namespace sim {

std::optional<PanelReply> NoticeRoutes::handle(const PanelCall& call)
{
    if (!call.is("GET", "/user/notice/fetch"))
        return std::nullopt;
    const bool x = m_kind == PanelKind::xboard;
    Json notices = Json::array();
    notices.push_back(Json { { "id", 3 },
                             { "title", "Maintenance on Saturday" },
                             { "content", "<p>Nodes in Tokyo restart at 02:00 UTC.</p>" },
                             { "show", x ? Json(true) : Json(1) },
                             { "img_url", "https://panel.kestivo.test/notice/3.png" },
                             { "tags", Json::array({ "maintenance" }) },
                             { "created_at", 1716000000 },
                             { "updated_at", 1716003600 } });
    notices.push_back(Json { { "id", 2 },
                             { "title", "New nodes in Singapore" },
                             { "content", "Two new lines." },
                             { "show", x ? Json(true) : Json(1) },
                             { "img_url", Json() },
                             { "tags", Json() },
                             { "created_at", 1715000000 },
                             { "updated_at", 1715000000 } });
    notices.push_back(Json { { "id", 1 },
                             { "title", "Old notice" },
                             { "content", "Hidden." },
                             { "show", x ? Json(false) : Json(0) },
                             { "created_at", 1714000000 },
                             { "updated_at", 1714000000 } });
    if (!x)
        return success(m_kind, notices);
    return success(m_kind, Json { { "data", notices }, { "total", notices.size() }, { "current_page", 1 } });
}

} // namespace sim
