#pragma once

// Pointing a document's nodes at a node line's entry host. The node keeps
// naming its old server where the server name matters (TLS server name,
// transport Host headers, plugin and obfuscation hosts), so that only the
// address the connection goes to changes.

#include "common/json.h"
#include "models/node_line.h"

#include <functional>

namespace kestivo {

/// Rewrites config["proxies"] in place; skip(node) true leaves a node alone,
/// as are WireGuard nodes and nodes without a server. Number rewritten.
int applyNodeLine(Json& config, const NodeLine& line, const std::function<bool(const Json&)>& skip);

} // namespace kestivo
