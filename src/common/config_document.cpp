/*
 * Looks up, converts and edits values in a JSON configuration tree, with small text helpers beside
 * them. The typed lookups go through child() and add a kind check, so a missing key and a value of
 * the wrong kind both come back as nullptr. Pointers and string views returned here refer to the
 * caller's data: adding members to the object, moving its values out or destroying the source text
 * can leave them dangling. Growth of an object goes through reserveMembers(), which moves values
 * instead of copying them.
 */
#include "common/config_document.h"

#include <algorithm>

namespace kestivo::doc {

Json* child(Json& map, std::string_view key)
{
    if (!map.is_object())
        return nullptr;
    auto& object = map.get_ref<Json::object_t&>();
    // Members are scanned in stored order, so when a key occurs twice the first one is found.
    for (auto& [k, v] : object)
        if (k == key)
            return &v;
    return nullptr;
}

const Json* child(const Json& map, std::string_view key)
{
    // The non-const overload only reads, so casting const away changes nothing in the map.
    return child(const_cast<Json&>(map), key);
}

void reserveMembers(Json& object, size_t capacity)
{
    if (!object.is_object())
        return;
    using Storage = Json::object_t::Container;
    // The object type derives from its vector, so binding to the base gives access to the plain
    // storage and its swap().
    Storage& members = object.get_ref<Json::object_t&>();
    if (capacity <= members.capacity())
        return;
    Storage grown;
    // Reserving up front keeps the loop from reallocating, which would copy the values already
    // moved. Keys are const and are copied.
    grown.reserve(capacity);
    for (auto& member : members)
        grown.emplace_back(member.first, std::move(member.second));
    // After the swap the old storage is freed, so earlier pointers to members no longer hold.
    members.swap(grown);
}

void appendMember(Json& object, std::string key, Json value)
{
    // The value must already be an object; get_ref throws for another kind. The reference survives
    // reserveMembers(), which swaps the vector's contents and not the vector itself.
    auto& members = object.get_ref<Json::object_t&>();
    // Growing before emplace_back keeps the vector from reallocating by itself. Capacity goes from
    // 0 to 4, then doubles: 4 to 8, 8 to 16.
    if (members.size() == members.capacity())
        reserveMembers(object, std::max<size_t>(4, members.size() * 2));
    members.emplace_back(std::move(key), std::move(value));
}

Json* childMap(Json& map, std::string_view key)
{
    auto* value = child(map, key);
    return value && value->is_object() ? value : nullptr;
}

void forEachProvider(Json& config, const std::function<void(const std::string& name, Json& provider)>& fn)
{
    auto* providers = childMap(config, "proxy-providers");
    if (!providers)
        return;
    // The loop walks the live storage, so fn may change a provider but must not add or remove
    // entries of this map.
    for (auto& [name, provider] : providers->get_ref<Json::object_t&>()) {
        if (provider.is_object())
            fn(name, provider);
    }
}

Json* childList(Json& map, std::string_view key)
{
    auto* value = child(map, key);
    return value && value->is_array() ? value : nullptr;
}

const Json* childList(const Json& map, std::string_view key)
{
    return childList(const_cast<Json&>(map), key);
}

bool isTrue(const Json* value)
{
    // The text "true" and the number 1 do not count as true.
    return value && value->is_boolean() && value->get<bool>();
}

bool isNullish(const Json* value)
{
    return !value || value->is_null();
}

namespace {
// Recurses through lists and maps, appending to one shared buffer. Nested texts get no quotes, so
// {"a": [1, "x"]} becomes {a: [1, x]} and cannot be parsed back reliably.
void appendText(std::string& out, const Json& value)
{
    switch (value.type()) {
    case Json::value_t::string:
        out += value.get_ref<const Json::string_t&>();
        break;
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out += ", ";
            first = false;
            appendText(out, element);
        }
        out += ']';
        break;
    }
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [k, v] : value.get_ref<const Json::object_t&>()) {
            if (!first)
                out += ", ";
            first = false;
            out += k;
            out += ": ";
            appendText(out, v);
        }
        out += '}';
        break;
    }
    // dump() would write "<discarded>" for this kind, so it is mapped to null by hand.
    case Json::value_t::discarded:
        out += "null";
        break;
    default:
        out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}
} // namespace

std::string textOf(const Json& value)
{
    if (value.is_string())
        return value.get_ref<const Json::string_t&>();
    std::string out;
    appendText(out, value);
    return out;
}

std::optional<std::string> textAt(const Json& map, std::string_view key)
{
    const auto* value = child(map, key);
    // An empty text is not nullish and comes back as an empty string, not as nullopt.
    if (isNullish(value))
        return std::nullopt;
    return textOf(*value);
}

namespace {
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
} // namespace

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

bool isBlank(std::string_view text)
{
    return trimmed(text).empty();
}

std::string lower(std::string_view text)
{
    std::string out(text);
    // Shifts only ASCII letters, whatever the locale, so the bytes of multi-byte UTF-8 characters
    // pass through unchanged.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : char(c); });
    return out;
}

std::string upper(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : char(c); });
    return out;
}

// Keeps empty parts: "a,,b" gives "a", "" and "b", and an empty text gives one empty part. The
// parts are views into text.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const auto at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::string join(const std::vector<std::string>& parts, std::string_view separator)
{
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += separator;
        out += parts[i];
    }
    return out;
}

QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

void prependRules(Json& config, std::vector<Json> rules)
{
    if (rules.empty())
        return;
    // The merged list is built aside, because old points into config until the final assignment
    // replaces it.
    Json next = Json::array();
    auto& list = next.get_ref<Json::array_t&>();
    auto* old = childList(config, "rules");
    list.reserve(rules.size() + (old ? old->size() : 0));
    for (auto& rule : rules)
        list.push_back(std::move(rule));
    if (old)
        for (auto& rule : *old)
            list.push_back(std::move(rule));
    // A "rules" value that is not a list is replaced here, and a missing one is added.
    config["rules"] = std::move(next);
}

} // namespace kestivo::doc
