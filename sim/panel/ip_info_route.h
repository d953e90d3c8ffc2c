#pragma once

// A public IP-information service on the stand-in's own port, so that the
// demo's exit check has something on loopback to ask: "/ip/json" answers
// like a service of the {"ip", "country_code"} kind. The address is the
// asking peer's (the core's egress address when the request went through
// the core); the country is a fixed one. "/generate_204" plays a public
// connectivity-check endpoint (204, no body), so that the demo's delay tests
// measure a real answer on loopback instead of timing out.

#include "panel_reply.h"

#include <QHostAddress>

#include <optional>

namespace sim {

std::optional<PanelReply> ipInfoAnswer(const QString& path, const QHostAddress& peer);
std::optional<PanelReply> connectivityCheckAnswer(const QString& path);

} // namespace sim
