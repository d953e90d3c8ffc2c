#pragma once

// The one reader of JSON that comes from outside: panel answers, profiles,
// the core's replies, documents of remote services. nlohmann's own parser
// builds an ordered object by looking up every key among the keys before it,
// so one object of a million keys takes minutes; this reader takes time linear
// in the text and keeps the same order and the same answer for a repeated
// key. Its result is bounded in values and in nesting, not only in bytes: a
// few megabytes of tiny values ("[{},{},...]") would otherwise fill tens of
// times their size in memory, and copying, printing or comparing a value
// recurses once per level of nesting.

#include "common/json.h"

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace kestivo {

/// Deeper than any answer of a peer we talk to, far below what recursion survives.
inline constexpr int kMaxJsonDepth = 128;
/// Far more than any answer of a peer holds (a long list of nodes has some
/// tens of thousands), and some 50 MB at most for the smallest values.
inline constexpr size_t kMaxJsonValues = size_t(1) << 20;

struct JsonLimits {
    /// How deep arrays and objects may nest; the outermost is level 1.
    int maxDepth = kMaxJsonDepth;
    /// Values of every kind, arrays and objects included (a member is one
    /// value: its key does not count).
    size_t maxValues = kMaxJsonValues;

    /// For a document that grows with what it describes (a profile, the
    /// core's lists of a profile's nodes, rules and connections): one value
    /// for every 8 bytes of its text, which real documents stay well within,
    /// and never fewer than the default.
    static JsonLimits scaledTo(size_t textBytes, int maxDepth = kMaxJsonDepth);
};

/// The value types nlohmann's event parser (sax_parse) asks of a handler.
struct JsonSaxTypes {
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;
};

/// Text refused for passing a bound of the reader; reading stops there.
class JsonRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class JsonTooDeep : public JsonRefused {
public:
    JsonTooDeep();
};

class JsonTooLarge : public JsonRefused {
public:
    JsonTooLarge();
};

/// The value of the text, its members in written order. A key written twice
/// in one object keeps the place of its first occurrence and takes the value
/// of its last. Throws nlohmann's exceptions for text that is not JSON
/// (parse_error, or out_of_range for a number beyond a double), JsonTooDeep
/// and JsonTooLarge.
Json readJson(std::string_view text, const JsonLimits& limits = {});

/// As readJson, but nothing for any text it refuses.
std::optional<Json> readJsonOrNothing(std::string_view text, const JsonLimits& limits = {});

} // namespace kestivo
