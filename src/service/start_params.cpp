/*
 * Turns a JSON request body into StartParams, or nothing if any part is unacceptable. Parsing runs
 * under a callback that checks nesting and repeated keys, which the finished document could no
 * longer show. The values then come from an object by name or from an array by position, and both
 * forms share the same type checks.
 */
#include "service/start_params.h"

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

namespace kestivo::helper {

namespace {

using Json = nlohmann::json;

// Deeper nesting than this only appears in hostile bodies; refusing it keeps
// the parser's memory small.
constexpr int kMaxDepth = 64;

/// A string without NUL: the paths built from it must not end early.
bool readString(const Json& value, QString& out)
{
    if (!value.is_string())
        return false;
    const auto& text = value.get_ref<const std::string&>();
    if (text.find('\0') != std::string::npos)
        return false;
    out = QString::fromStdString(text);
    return true;
}

// Null means no value, while [] gives an empty list. The list is built aside, so a bad item leaves
// out unchanged.
bool readArgs(const Json& value, std::optional<QStringList>& out)
{
    if (value.is_null()) {
        out.reset();
        return true;
    }
    if (!value.is_array())
        return false;
    QStringList list;
    for (const auto& item : value) {
        QString text;
        if (!readString(item, text))
            return false;
        list.append(text);
    }
    out = list;
    return true;
}

// Only true, false or null pass; 0 and "true" are refused.
bool readFlag(const Json& value, std::optional<bool>& out)
{
    if (value.is_null()) {
        out.reset();
        return true;
    }
    if (!value.is_boolean())
        return false;
    out = value.get<bool>();
    return true;
}

// The order is also the array form's positions and the index into names, so all of them must
// change together.
enum Member { kPath, kArg, kArgs, kConfine, kPurge, kMemberCount };

bool readMember(int member, const Json& value, StartParams& params)
{
    switch (member) {
    case kPath:
        return readString(value, params.path);
    case kArg:
        return readString(value, params.arg);
    case kArgs:
        return readArgs(value, params.args);
    case kConfine:
        return readFlag(value, params.confine);
    case kPurge:
        return readFlag(value, params.purge);
    default:
        return false;
    }
}

} // namespace

std::optional<StartParams> parseStartParams(QByteArrayView body)
{
    // The JSON reader would skip a byte-order mark; a body is JSON text only.
    if (body.startsWith("\xEF\xBB\xBF"))
        return std::nullopt;
    // The parser callback sees every key with its object; a stack of key sets
    // catches members that occur twice at any level.
    std::vector<std::set<std::string>> keys;
    // A false return from the callback only discards a value, so this flag is what refuses the
    // whole body.
    bool refused = false;
    const Json::parser_callback_t watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
            keys.emplace_back();
            [[fallthrough]];
        case Json::parse_event_t::array_start:
            // depth counts the containers already open: the outermost starts at 0, so 64 levels
            // pass and the 65th is refused.
            if (depth >= kMaxDepth)
                refused = true;
            break;
        case Json::parse_event_t::object_end:
            if (!keys.empty())
                keys.pop_back();
            break;
        case Json::parse_event_t::key:
            // {"arg":"a","arg":"b"} is refused, but the same key in a nested object passes, as
            // each object has its own set.
            if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second)
                refused = true;
            break;
        default:
            break;
        }
        return !refused;
    };
    const auto* begin = reinterpret_cast<const unsigned char*>(body.data());
    // The final false turns off exceptions: malformed or empty text comes back as a discarded
    // value.
    const Json document = Json::parse(begin, begin + body.size(), watch, false);
    if (refused || document.is_discarded())
        return std::nullopt;

    StartParams params;
    if (document.is_object()) {
        static const char* const names[kMemberCount] = { "path", "arg", "args", "confine", "purge" };
        for (int member = 0; member < kMemberCount; ++member) {
            const auto it = document.find(names[member]);
            if (it == document.end()) {
                // Only path is required; other absent members keep their defaults, and unknown
                // names are ignored.
                if (member == kPath)
                    return std::nullopt;
                continue;
            }
            if (!readMember(member, *it, params))
                return std::nullopt;
        }
        return params;
    }
    if (document.is_array()) {
        if (document.empty() || document.size() > kMemberCount)
            return std::nullopt;
        // ["/a","b"] sets path and arg. To reach confine, the earlier places must be filled:
        // ["/a","",null,true].
        for (std::size_t member = 0; member < document.size(); ++member) {
            if (!readMember(int(member), document[member], params))
                return std::nullopt;
        }
        return params;
    }
    return std::nullopt;
}

} // namespace kestivo::helper
