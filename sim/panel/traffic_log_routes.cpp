#include "traffic_log_routes.h"

#include <algorithm>

namespace sim {

std::optional<PanelReply> TrafficLogRoutes::handle(const PanelCall& call)
{
    if (!call.is("GET", "/user/stat/getTrafficLog"))
        return std::nullopt;
    // Five days across a month boundary, with the loose forms panels send:
    // a text byte count, a text rate and a record without a rate.
    Json records = Json::array({
        Json { { "record_at", 1717113600 }, { "u", 52428800 }, { "d", 1610612736 }, { "server_rate", 1 } },
        Json { { "record_at", 1717200000 }, { "u", "1048576" }, { "d", 734003200 }, { "server_rate", "1.5" } },
        Json { { "record_at", 1717286400 }, { "u", 3145728 }, { "d", 94371840 } },
        Json { { "record_at", 1717027200 }, { "u", 1536 }, { "d", 150 }, { "server_rate", 0.5 } },
        Json { { "record_at", 1717372800 }, { "u", 0 }, { "d", 5368709120LL }, { "server_rate", 2 } },
    });
    if (m_kind == PanelKind::v2board)
        return PanelReply::json(200, Json { { "data", records } });
    // XBoard lists the month's records newest first.
    std::sort(records.begin(), records.end(), [](const Json& a, const Json& b) {
        return a.at("record_at").get<qint64>() > b.at("record_at").get<qint64>();
    });
    return success(m_kind, records);
}

} // namespace sim
