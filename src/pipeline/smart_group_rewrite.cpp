#include "pipeline/smart_group_rewrite.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace kestivo {

using namespace doc;

namespace {

using namespace std::string_view_literals;

// The keys of a url-test group: the options every group shares and its own
// (url, interval, tolerance, lazy...). A smart group's scoring and learning
// keys have no meaning there.
constexpr std::array urlTestKeys {
    "name"sv,
    "type"sv,
    "proxies"sv,
    "use"sv,
    "url"sv,
    "interval"sv,
    "lazy"sv,
    "timeout"sv,
    "max-failed-times"sv,
    "disable-udp"sv,
    "interface-name"sv,
    "routing-mark"sv,
    "include-all"sv,
    "include-all-proxies"sv,
    "include-all-providers"sv,
    "filter"sv,
    "exclude-filter"sv,
    "exclude-type"sv,
    "expected-status"sv,
    "hidden"sv,
    "icon"sv,
    "tolerance"sv,
};

bool urlTestTakes(std::string_view key)
{
    return std::find(urlTestKeys.begin(), urlTestKeys.end(), key) != urlTestKeys.end();
}

bool isSmartType(std::string_view type)
{
    constexpr std::string_view smart = "smart";
    return type.size() == smart.size() && std::equal(type.begin(), type.end(), smart.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

} // namespace

std::vector<std::string> rewriteSmartGroupsAsUrlTest(Json& config)
{
    std::vector<std::string> rewritten;
    auto* groups = childList(config, "proxy-groups");
    if (!groups)
        return rewritten;
    for (auto& group : *groups) {
        const auto* type = child(group, "type");
        // Written in any letter case ("Smart" too): the core that refuses
        // smart groups refuses them in every spelling.
        if (!type || !type->is_string() || !isSmartType(type->get_ref<const Json::string_t&>()))
            continue;
        Json next = Json::object();
        for (auto& [key, value] : group.get_ref<Json::object_t&>())
            if (urlTestTakes(key))
                next[key] = std::move(value);
        next["type"] = "url-test";
        rewritten.push_back(textAt(next, "name").value_or("null"));
        group = std::move(next);
    }
    return rewritten;
}

} // namespace kestivo
