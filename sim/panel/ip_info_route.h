#pragma once

// A public IP-information service on the stand-in's own port, so that the
// demo's exit check has something on loopback to ask: "/ip/json" answers
// like a service of the {"ip", "country_code"} kind. The address is the
// asking peer's (the core's egress address when the request went through
// the core); the country is a fixed one.

#include "panel_reply.h"

#include <QHostAddress>

#include <optional>

namespace sim {

std::optional<PanelReply> ipInfoAnswer(const QString& path, const QHostAddress& peer);

} // namespace sim
