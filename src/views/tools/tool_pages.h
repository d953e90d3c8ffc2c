#pragma once

// Registers the logs, connections and custom rules pages with the router:
// each page gets a view model over the running parts.

#include "enum/enums.h"

#include <QString>

#include <optional>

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
/// extra value or "?id=" names the profile; none: the current one). The
/// current page label follows the router, so that the logs page knows when
/// it is on screen.
void registerToolPages(const ToolPagesDeps& deps);

/// The shell's page label of a location: the logs tab, the tools page and
/// the pages opened from it, the proxies, plans, invitation and home pages;
/// none for the others.
std::optional<PageLabel> pageLabelOf(const QString& location);

} // namespace kestivo
