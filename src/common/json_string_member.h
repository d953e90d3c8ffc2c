#pragma once

// One string member of a JSON object, read without building the document.
// A wrapper such as {"data": "…"} may come around, or instead of, a
// document of many megabytes; building that document only to look for one
// member costs many times its size in memory and seconds of time.

#include "common/json_reader.h"

#include <optional>
#include <string>
#include <string_view>

namespace kestivo {

/// The string value of the member `key` of the text's top-level object, as a
/// parsed document gives it (of repeated members the last counts). None when
/// the text is not one JSON object, nests deeper than the limit, has no such
/// member, or the member is not a string.
std::optional<std::string> jsonStringMember(std::string_view text, std::string_view key,
                                            int depthLimit = kMaxJsonDepth);

} // namespace kestivo
