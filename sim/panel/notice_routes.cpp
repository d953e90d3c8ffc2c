#include "notice_routes.h"

#include <algorithm>

namespace sim {

namespace {
constexpr int kPageSize = 5;
}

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
    for (int id = 4; id <= 7; ++id) {
        notices.insert(notices.begin(),
                       Json { { "id", id },
                              { "title", "Weekly note " + std::to_string(id) },
                              { "content", "Routine." },
                              { "show", x ? Json(true) : Json(1) },
                              { "img_url", Json() },
                              { "tags", Json() },
                              { "created_at", 1716000000 + id * 86400 },
                              { "updated_at", 1716000000 + id * 86400 } });
    }
    // Both kinds page notices by 5 with "current" and send them without their envelope.
    const int page = std::max(1, call.queryValue(QStringLiteral("current")).toInt());
    Json slice = Json::array();
    for (int i = (page - 1) * kPageSize; i < std::min<int>(page * kPageSize, int(notices.size())); ++i)
        slice.push_back(notices.at(i));
    return PanelReply::json(200, Json { { "data", slice }, { "total", notices.size() } });
}

} // namespace sim
