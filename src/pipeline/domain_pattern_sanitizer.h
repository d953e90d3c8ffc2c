#pragma once

// Removes domain patterns the core would refuse (a trailing dot, an empty
// label, a misplaced wildcard) from the DNS and sniffer settings, one log
// line per removal, so that one bad entry does not take the profile down.
// References to rule sets and geo-site lists are never touched.

#include "common/config_document.h"

#include <optional>
#include <string>
#include <string_view>

namespace kestivo {

/// Number of patterns removed.
int sanitizeDomainPatterns(Json& config, const LogFn& log);

/// What is wrong with the pattern, or nothing.
std::optional<QString> domainPatternProblem(std::string_view pattern);

} // namespace kestivo
