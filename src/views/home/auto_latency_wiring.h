#pragma once

// The automatic latency service's reach into the running application: the
// core's readiness and DNS flush, and the proxies views' batch delay test.

#include "views/home/auto_latency_service.h"

namespace kestivo {

class AppController;

AutoLatencyDeps autoLatencyDeps(AppController& controller);

} // namespace kestivo
