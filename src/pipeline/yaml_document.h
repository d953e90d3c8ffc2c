#pragma once

// Turns a profile's YAML text into the plain configuration document. Scalars
// are typed by the YAML 1.2 core schema: quoted scalars stay text, "yes" stays
// text, 7890 is an integer. Merge keys "<<" fill in the keys a mapping does
// not set itself. Anchors are expanded into copies.

#include "common/json.h"

#include <stdexcept>
#include <string_view>

namespace kestivo {

/// The profile text is not YAML this client can read (syntax error, nesting
/// too deep, aliases that expand beyond any real profile, recursive alias).
class YamlDocumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The plain value of the first YAML document of the text: a map, a list or a
/// scalar; null for a text without a document. Invalid UTF-8 is replaced
/// before parsing, so every text of the result is valid UTF-8. Throws
/// YamlDocumentError.
Json yamlToPlain(std::string_view text);

/// The kind of a plain value for log lines: "map", "list", "text", "int",
/// "real", "bool" or "null".
const char* plainKind(const Json& value);

} // namespace kestivo
