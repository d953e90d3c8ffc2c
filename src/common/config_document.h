#pragma once

// Small readers and writers over the core configuration document (a
// kestivo::Json object in the core's schema). Every step of the pipeline reads
// values of any type: these helpers answer "absent" for a value of the wrong
// kind instead of throwing, so a hostile profile never crashes a step.

#include "common/json.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kestivo {

/// Takes one line of text for the application log.
using LogFn = std::function<void(const QString&)>;

namespace doc {

/// The value under key when map is an object holding it, else nullptr.
Json* child(Json& map, std::string_view key);
const Json* child(const Json& map, std::string_view key);
/// Makes room in an object for at least `capacity` members. Its values are
/// moved into the new storage: the ordered map's own growth copies every
/// value (its keys are const, so its elements cannot be moved), which for a
/// profile's top level briefly doubles the whole document. No-op on a
/// non-object.
void reserveMembers(Json& object, size_t capacity);
/// Adds a member at the end of an object without looking for an existing
/// one; the storage grows by reserveMembers.
void appendMember(Json& object, std::string key, Json value);

/// The value under key when it is an object / array, else nullptr.
Json* childMap(Json& map, std::string_view key);
Json* childList(Json& map, std::string_view key);
const Json* childList(const Json& map, std::string_view key);

/// Calls fn(name, provider) for every entry of "proxy-providers" that is a map.
void forEachProvider(Json& config, const std::function<void(const std::string& name, Json& provider)>& fn);

/// The value exists and is the boolean true.
bool isTrue(const Json* value);
/// The value is absent or JSON null.
bool isNullish(const Json* value);

/// The text form of a value: texts as they are, numbers in decimal, true,
/// false, null, lists as "[a, b]" and maps as "{k: v}".
std::string textOf(const Json& value);
/// Text form of the value under key of a map, or nothing when absent or null.
std::optional<std::string> textAt(const Json& map, std::string_view key);

std::string_view trimmed(std::string_view text);
bool isBlank(std::string_view text);
std::string lower(std::string_view text);
std::string upper(std::string_view text);
std::vector<std::string_view> split(std::string_view text, char separator);
std::string join(const std::vector<std::string>& parts, std::string_view separator);

QString qs(std::string_view text);

/// Puts rules in front of the document's rules (they alone when the document
/// has no rule list).
void prependRules(Json& config, std::vector<Json> rules);

struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view> {}(text); }
};

/// A set of names with lookup by string_view.
using NameSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;

} // namespace doc
} // namespace kestivo
