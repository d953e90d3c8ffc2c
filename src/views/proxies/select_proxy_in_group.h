#pragma once

// The one way a node list hands the user's choice to the controller: picks
// in groups whose node cannot be chosen are answered with a tip instead.

#include "enum/enums.h"

#include <QString>

namespace kestivo {

class AppController;

/// Selector, URLTest, Fallback: recorded at once and sent to the core after
/// the debounce. Smart: the "cannot pin" tip. LoadBalance, Relay: the
/// "cannot be selected" tip.
void selectProxyInGroup(AppController& controller, const QString& group, const QString& node, GroupType type);

} // namespace kestivo
