/*
 * Keeps one posted update section in memory: control stores or drops it, and addTo copies it over
 * a document's own "update".
 */
#include "update_section_routes.h"

namespace sim {

std::optional<PanelReply> UpdateSectionRoutes::control(const QString& path, const QHttpServerRequest& request)
{
    if (path != QLatin1String("/_sim/update"))
        return std::nullopt;
    // Parsing without exceptions turns malformed JSON into a discarded value, which is not an
    // object and so gets the 400.
    const Json body = Json::parse(request.body().toStdString(), nullptr, false);
    if (!body.is_object() || !body.contains("update"))
        return PanelReply::json(400, Json { { "message", "needs an update section" } });
    if (body.at("update").is_null())
        m_section.reset();
    else
        m_section = body.at("update");
    return PanelReply::json(200, Json { { "status", "ok" } });
}

void UpdateSectionRoutes::addTo(Json& document) const
{
    if (m_section && document.is_object())
        document["update"] = *m_section;
}

} // namespace sim
