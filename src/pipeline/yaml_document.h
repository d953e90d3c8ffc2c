#pragma once

// Turns a profile's YAML text into the plain configuration document. Scalars
// are typed by the YAML 1.2 core schema: quoted scalars stay text, "yes" stays
// text, 7890 is an integer. Merge keys "<<" fill in the keys a mapping does
// not set itself. Anchors are expanded into copies.

#include "common/json.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestivo {

/// The profile text is not YAML this client can read (syntax error, nesting
/// too deep, aliases that expand beyond any real profile, recursive alias).
class YamlDocumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// How a reading types what is left to it: plain scalars without a tag (a
/// quoted or "!!str" one stays text, and a plain null is null before these
/// run), whether "<<" merges the keys of the map or maps it names, and the
/// nesting no document of its kind reaches (every node counts a level).
struct YamlRules {
    /// Takes the scalar's own text, which it may move into the value.
    Json (*plainScalar)(std::string&& text) = nullptr;
    bool mergeKeys = true;
    size_t maxDepth = 500;
    /// Scalar keys are taken as written ("~" for a null one), not as the text
    /// of their typed value.
    bool keysAsWritten = false;
    /// Optional: whether a plain scalar is surely text without typing it (a
    /// key that is goes to its map as it is).
    bool (*plainStaysText)(std::string_view text) = nullptr;
};

/// The plain value of the first YAML document of the text: a map, a list or a
/// scalar; null for a text without a document. Invalid UTF-8 is replaced
/// before parsing, so every text of the result is valid UTF-8. Throws
/// YamlDocumentError.
Json yamlToPlain(std::string_view text);

/// A text read in pieces, from its first byte again after restart(). Either
/// call may throw; a reading passes the exception on and keeps nothing.
class TextSource {
public:
    virtual ~TextSource() = default;
    /// Up to `size` bytes into `out`: how many, 0 at the end of the text.
    virtual size_t read(char* out, size_t size) = 0;
    virtual void restart() = 0;
};

/// The document yamlToPlain reads from a stored profile body (a leading
/// byte-order mark is no part of its text), read without the whole text ever
/// held: once through to learn what the reading needs to know of it, then
/// into the document. None for a text to be read whole instead: one that is
/// not UTF-8 (invalid bytes, UTF-16 or UTF-32), blank, or JSON by its first
/// character. Throws YamlDocumentError, and what the source throws.
std::optional<Json> yamlToPlainStreamed(TextSource& source);

/// What of yamlToPlain's document decides whether the profile holds real
/// nodes, read and refused exactly as yamlToPlain reads and refuses the text
/// but without building the rest: the root's "proxies" list holds only the
/// first entry `isReal` accepts, a non-empty "proxy-providers" map one member,
/// every other key of the root is null. A text whose answer needs the whole
/// document (aliases, a merge key in the root) gives the whole document.
Json yamlNodeSkeleton(std::string_view text, const std::function<bool(const Json&)>& isReal);

/// The first document of UTF-8 text read by other rules, with the same bounds
/// on what aliases copy. Throws YamlDocumentError.
Json yamlToPlainWith(std::string_view utf8, const YamlRules& rules);

/// The kind of a plain value for log lines: "map", "list", "text", "int",
/// "real", "bool" or "null".
const char* plainKind(const Json& value);

} // namespace kestivo
