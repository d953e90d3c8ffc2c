#pragma once

// The update section of the served configuration document, as a release
// would publish it:
//
//   POST /_sim/update {"update": {"latest": {"linux": {...}}, ...}}
//
// puts it into every document of /oss/ from then on; {"update": null}
// takes it out again.

#include "panel_reply.h"

#include <QHttpServerRequest>

#include <optional>

namespace sim {

class UpdateSectionRoutes {
public:
    /// Control routes under "/_sim/"; none for another path.
    std::optional<PanelReply> control(const QString& path, const QHttpServerRequest& request);
    /// Adds the posted section to a served document.
    void addTo(Json& document) const;

private:
    std::optional<Json> m_section;
};

} // namespace sim
