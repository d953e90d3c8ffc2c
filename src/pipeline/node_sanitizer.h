#pragma once

// Removes the nodes the core would refuse (one bad node makes it refuse the
// whole document) and repairs everything that named them: groups, rules,
// sub-rules, tunnels, DNS servers and providers. When nothing real would be
// left it changes nothing, so the core reports the real error instead of a
// document that fakes a connection with DIRECT.

#include "common/config_document.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kestivo {

struct PruneResult {
    int rejected = 0;
    int groupsFilled = 0;
    int rulesDropped = 0;
    int matchRewritten = 0;
    /// Nothing real would have been left; the document is unchanged.
    bool skipped = false;
};

/// refusedTypes: node types the core at hand refuses on top of what every
/// core refuses ("unsupported-type").
PruneResult pruneRejectedNodes(Json& config, const LogFn& log, const std::set<std::string>& refusedTypes = {});

/// The outbound a rule text points to, or nothing.
std::optional<std::string> ruleTarget(std::string_view rule);

/// The text before the first ",", trimmed and upper-cased.
std::string ruleHead(std::string_view rule);

} // namespace kestivo
