#pragma once

// The state of one core launch, published by every launcher and the service.

#include <QString>

namespace kestivo {

enum class MihomoState { idle, starting, running, stopping, stopped, crashed };

/// "MihomoState." + the member name.
QString mihomoStateText(MihomoState state);

} // namespace kestivo
