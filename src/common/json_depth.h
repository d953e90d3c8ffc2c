#pragma once

// JSON from outside with a bound on nesting. Copying, printing or comparing
// a parsed value recurses once per level, so a document of a few hundred
// kilobytes of brackets would exhaust the stack long after parsing it; such a
// document is refused before any of it is built.

#include "common/json.h"

#include <stdexcept>
#include <string_view>

namespace kestivo {

/// Deeper than any answer of a peer we talk to, far below what recursion survives.
inline constexpr int kMaxJsonDepth = 128;

class JsonTooDeep : public std::runtime_error {
public:
    JsonTooDeep();
};

/// Whether the arrays and objects of the text nest deeper than the limit;
/// brackets inside strings do not count. The text need not be valid JSON.
bool jsonNestsDeeperThan(std::string_view text, int limit = kMaxJsonDepth);

/// Json::parse that throws JsonTooDeep for text nested deeper than the limit
/// (and nlohmann's parse_error for text that is not JSON).
Json parseJsonBounded(std::string_view text, int limit = kMaxJsonDepth);

} // namespace kestivo
