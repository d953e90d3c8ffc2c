#pragma once

// The update feature of the running client: the check, its dialog, and an
// installer that takes the connection down (with the resume marker) and
// brings it back when the installer does not start.

#include "updates/update_check_port.h"

#include <memory>

namespace kestivo {

class AppController;

std::unique_ptr<UpdateCheckPort> makeUpdateCheckPort(AppController& controller);

} // namespace kestivo
