#pragma once

// The core's override variables. Both the client and the helper service take
// them out of the core's environment, so that nothing but its command line
// decides where it reads and listens. Header-only: the helper service links
// nothing of the application.

#include <array>

namespace kestivo {

inline constexpr std::array<const char*, 15> kCoreOverrideVariables = {
    "CLASH_HOME_DIR",
    "CLASH_CONFIG_FILE",
    "CLASH_CONFIG_STRING",
    "CLASH_AGE_SECRET_KEY",
    "CLASH_OVERRIDE_EXTERNAL_UI_DIR",
    "CLASH_OVERRIDE_EXTERNAL_CONTROLLER",
    "CLASH_OVERRIDE_EXTERNAL_CONTROLLER_TLS",
    "CLASH_OVERRIDE_EXTERNAL_CONTROLLER_UNIX",
    "CLASH_OVERRIDE_EXTERNAL_CONTROLLER_PIPE",
    "CLASH_OVERRIDE_EXTERNAL_CONTROLLER_ROUTING_MARK",
    "CLASH_OVERRIDE_SECRET",
    "CLASH_POST_UP",
    "CLASH_POST_DOWN",
    "ZUVI_LOCK_CONTROLLER",
    "ZUVI_SAFE_FETCH",
};

} // namespace kestivo
