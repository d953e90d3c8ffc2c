#pragma once

// Stand-in scripts of the human-verification services, served at the paths
// the vendors use, so that the client's verification page runs end to end on
// loopback. The site key picks the behaviour: "stub-error" reports an error,
// "stub-silent" never reports, any other key yields the token
// "stub-token:<key>" (Turnstile), "stub-v3:<key>" or "stub-v2:<key>".
//
//   GET /turnstile/v0/api.js[?onload=<callback>]
//   GET /recaptcha/api.js[?render=<key>]

#include "panel_reply.h"

#include <QString>

#include <optional>

namespace sim {

std::optional<PanelReply> captchaStubScript(const QString& path);

} // namespace sim
