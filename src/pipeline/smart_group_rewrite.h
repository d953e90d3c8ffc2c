#pragma once

// Smart groups for a core that has none: each is written as a url-test group
// over the same members, which picks by measured delay as the smart group
// does by its own scoring. Only the keys a url-test group takes are kept.

#include "common/config_document.h"

#include <string>
#include <vector>

namespace kestivo {

/// Rewrites every group of type "smart" in the document's proxy-groups; the
/// names of the groups rewritten, in document order.
std::vector<std::string> rewriteSmartGroupsAsUrlTest(Json& config);

} // namespace kestivo
