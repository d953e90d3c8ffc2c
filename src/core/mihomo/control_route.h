#pragma once

#include <QString>

namespace kestivo {

/// The way the controller reaches the core: settles once per launch.
enum class ControlRoute { undecided, pipe, tcp };

/// "ControlRoute." + the member name.
QString controlRouteText(ControlRoute route);

} // namespace kestivo
