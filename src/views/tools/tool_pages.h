#pragma once

// Registers the logs, connections and custom rules pages with the router:
// each page gets a view model over the running parts.

#include <QString>

namespace kestivo {

class AppController;
class HolderContainer;
class Router;

struct ToolPagesDeps {
    Router& router;
    HolderContainer& holders;
    AppController& controller;
};

/// "logs" (also as "tools_logs"), "connections" and "custom_rules" (whose
/// extra value or "?id=" names the profile; none: the current one).
void registerToolPages(const ToolPagesDeps& deps);

} // namespace kestivo
