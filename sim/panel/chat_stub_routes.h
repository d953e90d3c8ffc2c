#pragma once

// A stand-in for a hosted chat vendor's widget script, served at the path
// Chatwoot uses, so that the client's support chat runs end to end on
// loopback: it becomes ready at once, opens, and draws a conversation screen
// that greets the visitor the page names.
//
//   GET /packs/js/sdk.js

#include "panel_reply.h"

#include <QString>

#include <optional>

namespace sim {

std::optional<PanelReply> chatStubScript(const QString& path);

} // namespace sim
