#pragma once

// The selected node line of the running client: made before the pipeline,
// which reads it as its node-line source; a switch re-applies the current
// profile through the controller, and the line follows the remote
// configuration's list whenever the panel side reads that list again.

#include "account/session/session_services.h"
#include "app/nodes/node_line_notifier.h"

#include <functional>
#include <memory>

namespace kestivo {

class AppController;
class Preferences;

/// controller: the controller once it exists (none before, and after it went).
std::shared_ptr<NodeLineNotifier> makeNodeLine(Preferences& preferences, std::function<AppController*()> controller);

/// The panel start-up and the session's refresh of the remote configuration
/// reconcile the line, for the life of the returned registrations.
[[nodiscard]] HookRegistrations reconcileNodeLinesFromPanel(std::shared_ptr<NodeLineNotifier> line,
                                                            account::SessionServices& session);

} // namespace kestivo
