// The /proxies reply read as it comes against the reply read as one
// document, the way the client read it before: the same groups, or the same
// error, for every reply.

#include "common/api_fallback.h"
#include "common/json_reader.h"
#include "core/facade/proxies_reply_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace kestivo {
namespace {

/// The groups of the reply read as a whole document: GLOBAL and the groups
/// it lists, each with its fields and its members read by the records.
QList<Group> documentGroups(const std::string& reply)
{
    // A text that cannot be read within the limits gives no groups rather than an error, so bad
    // JSON and an empty reply look the same to the caller.
    const auto value = readJsonOrNothing(reply, JsonLimits::scaledTo(reply.size()));
    if (!value || !value->is_object() || !value->contains("proxies") || !(*value)["proxies"].is_object())
        return {};
    const Json& map = (*value)["proxies"];
    // Finds the entry for a listed name. Null covers a name that is no text, one of the client's
    // own names and one without an entry. The pointers lead into value, which stays unchanged
    // while they are used.
    const auto entry = [&map](const Json& name) -> const Json* {
        if (!name.is_string() || ApiFallback::isInternalName(QString::fromStdString(name.get<std::string>())))
            return nullptr;
        const auto found = map.find(name.get<std::string>());
        return found == map.end() ? nullptr : &*found;
    };
    const Json* global = entry(Json("GLOBAL"));
    if (!global || !global->is_object() || !global->contains("all") || !(*global)["all"].is_array())
        return {};
    // GLOBAL goes in first without a check of its type, so an unknown type there fails later in
    // fromJson(). A listed entry with an unknown type is taken for a node and passed over. Names
    // listed twice are kept twice.
    std::vector<const Json*> listed { global };
    for (const Json& name : (*global)["all"]) {
        const Json* group = entry(name);
        if (group && group->is_object() && group->contains("type") && (*group)["type"].is_string()
            && enumNames<GroupType>().contains(QString::fromStdString((*group)["type"].get<std::string>())))
            listed.push_back(group);
    }
    QList<Group> groups;
    for (const Json* listedGroup : listed) {
        // In the reply "all" holds names, while Group.all holds Proxy records. It is removed
        // before the fields are decoded, and the names are looked up one by one below.
        Json fields = *listedGroup;
        fields.erase("all");
        Group group = Group::fromJson(fields);
        // A group whose "all" is absent or no list is kept, without members.
        if (listedGroup->contains("all") && (*listedGroup)["all"].is_array()) {
            for (const Json& name : (*listedGroup)["all"]) {
                const Json* member = entry(name);
                if (!member)
                    continue;
                try {
                    group.all.append(Proxy::fromJson(*member));
                } catch (const std::exception& e) {
                    // The prefix says where the bad member was met. It matters to the test, as the
                    // error texts of both readers are compared.
                    throw std::invalid_argument(std::string("Group.all: ") + e.what());
                }
            }
        }
        groups.append(group);
    }
    return groups;
}

// Equality covers the error text too, so two readers that both refuse a reply must also give the
// same reason.
struct Outcome {
    QList<Group> groups;
    std::string error;
    bool operator==(const Outcome&) const = default;
};

// Only std::invalid_argument is turned into an outcome. Another kind of exception passes through
// and fails the test.
template <typename Read> Outcome outcomeOf(Read read)
{
    try {
        return { read(), {} };
    } catch (const std::invalid_argument& e) {
        return { {}, e.what() };
    }
}

Outcome streamed(const std::string& reply)
{
    return outcomeOf([&] { return readProxiesReply(reply); });
}

Outcome asDocument(const std::string& reply)
{
    return outcomeOf([&] { return documentGroups(reply); });
}

// Puts "version" ahead of the map, so the reader has to get past a field it does not need.
std::string replyOf(const std::string& map)
{
    return R"({"version": 1, "proxies": )" + map + "}";
}

// Gives three groups: GLOBAL, Proxy and Auto. Members are listed before their own entries, Proxy
// has "all" ahead of its name and type, and the name of "JP 02" differs from its key, so a reader
// that relies on order or takes the key for the name is found out.
const std::string kNormalMap = R"({
    "GLOBAL": {"name": "GLOBAL", "type": "Selector", "now": "Proxy", "hidden": true, "icon": "",
               "testUrl": "https://www.gstatic.com/generate_204", "all": ["DIRECT", "Proxy", "Auto", "HK 01", "JP 02"]},
    "Proxy": {"all": ["Auto", "HK 01", "JP 02", "DIRECT"], "name": "Proxy", "type": "Selector", "now": "Auto",
              "history": [], "extra": {}, "udp": true},
    "Auto": {"name": "Auto", "type": "URLTest", "now": "HK 01", "all": ["HK 01", "JP 02"], "hidden": false},
    "DIRECT": {"name": "DIRECT", "type": "Direct", "history": []},
    "HK 01": {"name": "HK 01", "type": "Shadowsocks", "alive": true, "extra": {"a": {"b": [1, 2.5, null]}},
              "history": [{"time": "2026-12-20T10:00:00+08:00", "delay": 120}, {"time": "t", "delay": 0}]},
    "JP 02": {"name": "JP \u65e5\u672c 02", "type": "Vmess", "udp": false, "routing-mark": 12}
})";

TEST(ProxiesReplyReader, GivesTheGroupsOfTheWholeDocument)
{
    struct Case {
        const char* what;
        /// How many groups the reply gives; -1 for a refused group or member.
        int groups;
        std::string reply;
    };
    // 20000 history entries in a single node, each with a nested "extra", which gives a large
    // reply whose bulk adds nothing to the groups.
    std::string hugeHistory = R"({"name": "HK 01", "type": "Shadowsocks", "history": [)";
    for (int i = 0; i < 20000; ++i)
        hugeHistory += std::string(i ? "," : "") + R"({"time": "2026-12-20T10:00:00.000+08:00", "delay": )"
            + std::to_string(i) + R"(, "extra": {"x": [true, false]}})";
    hugeHistory += "]}";
    // Appended after a first 0 in the case below, this makes a list of one value more than
    // kMaxJsonValues.
    std::string manyValues;
    for (size_t i = 0; i < kMaxJsonValues; ++i)
        manyValues += ",0";
    // N is listed in GLOBAL but is a Trojan node and no group, so a reply built from this gives
    // two groups, GLOBAL and Proxy, when all is well.
    const std::string global = R"("GLOBAL": {"name": "GLOBAL", "type": "Selector", "all": ["Proxy", "N"]})";
    // Both arguments are pasted in as raw text. Some cases use this to add a second "N" entry
    // after the first, which a JSON object built in code could not hold.
    const auto withProxy = [&](const std::string& proxy, const std::string& node) {
        return replyOf("{" + global + R"(, "Proxy": )" + proxy + R"(, "N": )" + node + "}");
    };
    const std::string group = R"({"name": "Proxy", "type": "Selector", "all": ["N"]})";
    const std::string node = R"({"name": "N", "type": "Trojan"})";
    // A count of 0 means no groups and no error, -1 an error. With GLOBAL listing GLOBAL, Proxy
    // and Proxy the count is 4: GLOBAL itself is put in first and the three listed names follow.
    // Where a key is written twice the last one wins, so an "N" that ends as 5 is refused, and an
    // "N" found only in the first of two maps is no member.
    const Case cases[] = {
        { "normal", 3, replyOf(kNormalMap) },
        { "members listed before their entries", 2, withProxy(group, node) },
        { "empty text", 0, "" },
        { "empty object", 0, "{}" },
        { "empty map", 0, replyOf("{}") },
        { "map not an object", 0, replyOf("[]") },
        { "map a text", 0, replyOf(R"("GLOBAL")") },
        { "reply not an object", 0, "[" + replyOf(kNormalMap) + "]" },
        { "no GLOBAL", 0, replyOf(R"({"Proxy": )" + group + R"(, "N": )" + node + "}") },
        { "GLOBAL without members", 0, replyOf(R"({"GLOBAL": {"name": "GLOBAL", "type": "Selector"}})") },
        { "GLOBAL's members not a list", 0,
          replyOf(R"({"GLOBAL": {"name": "GLOBAL", "type": "Selector", "all": {}}})") },
        { "GLOBAL not an object", 0, replyOf(R"({"GLOBAL": ["Proxy"]})") },
        { "GLOBAL of an unknown type", -1, replyOf(R"({"GLOBAL": {"name": "GLOBAL", "type": "Odd", "all": []}})") },
        { "GLOBAL listing itself and a group twice", 4,
          replyOf(R"({"GLOBAL": {"name": "GLOBAL", "type": "Selector", "all": ["GLOBAL", "Proxy", "Proxy"]}, "Proxy": )"
                  + group + R"(, "N": )" + node + "}") },
        { "member without a type", -1, withProxy(group, R"({"name": "N"})") },
        { "member without a name", -1, withProxy(group, R"({"type": "Trojan", "name": null})") },
        { "member's name a number", -1, withProxy(group, R"({"name": 7, "type": "Trojan"})") },
        { "member's now a list", -1, withProxy(group, R"({"name": "N", "type": "Trojan", "now": ["a"]})") },
        { "member a number", -1, withProxy(group, "12") },
        { "member a list", -1, withProxy(group, R"(["N"])") },
        { "member null", -1, withProxy(group, "null") },
        { "group without a name", -1, withProxy(R"({"type": "Selector", "all": ["N"]})", node) },
        { "group's now null, testUrl null", 2,
          withProxy(R"({"name": "Proxy", "type": "Selector", "now": null,
                                                          "testUrl": null, "icon": null, "all": ["N"]})",
                    node) },
        { "group's hidden a text", -1, withProxy(R"({"name": "Proxy", "type": "Selector", "hidden": "yes"})", node) },
        { "group's icon an object", -1, withProxy(R"({"name": "Proxy", "type": "Selector", "icon": {}})", node) },
        { "group's testUrl a boolean", -1,
          withProxy(R"({"name": "Proxy", "type": "Selector", "testUrl": true})", node) },
        { "group's type a number", -1, withProxy(R"({"name": "Proxy", "type": 3, "all": ["N"]})", node) },
        { "group's members not a list", 2, withProxy(R"({"name": "Proxy", "type": "Fallback", "all": "N"})", node) },
        { "members that are no texts", 2,
          withProxy(R"({"name": "Proxy", "type": "Relay", "all": [1, null, {}, ["N"], "N"]})", node) },
        { "member that is no node", 2,
          withProxy(R"({"name": "Proxy", "type": "Selector", "all": ["gone", "N"]})", node) },
        { "the client's own member", 2,
          replyOf("{" + global + R"(, "Proxy": {"name": "Proxy", "type": "Selector", "all": ["__zuvi_api_in__", "N"]},
                  "__zuvi_api_in__": {"name": "__zuvi_api_in__", "type": "Socks5"}, "N": )"
                  + node + "}") },
        { "entry written twice", 2,
          withProxy(group,
                    R"({"name": "first", "type": "Trojan", "now": "x"}, "N": {"name": "N2", "type": "Vless"})") },
        { "entry written twice, then a number", -1, withProxy(group, node + R"(, "N": 5)") },
        { "field written twice", 2,
          withProxy(R"({"name": "Proxy", "all": [], "type": "Selector", "all": ["N"], "name": "P"})",
                    R"({"name": "N", "type": 1, "type": "Trojan"})") },
        { "map written twice", 3, R"({"proxies": {"GLOBAL": 1}, "proxies": )" + kNormalMap + "}" },
        { "map written twice, a member only in the first", 2,
          R"({"proxies": {"N": )" + node + R"(}, "proxies": {)" + global + R"(, "Proxy": )" + group + "}}" },
        { "map written twice, then a number", 0, R"({"proxies": )" + kNormalMap + R"(, "proxies": 0})" },
        { "a huge history", 2, withProxy(group, hugeHistory) },
        { "nested too deeply", 0,
          withProxy(group,
                    R"({"name": "N", "type": "Trojan", "extra": )" + std::string(200, '[') + std::string(200, ']')
                        + "}") },
        { "too many values", 0,
          withProxy(group, R"({"name": "N", "type": "Trojan", "history": [0)" + manyValues + "]}") },
        { "trailing text", 0, replyOf(kNormalMap) + " x" },
        { "a number beyond a double", 0, withProxy(group, R"({"name": "N", "type": "Trojan", "delay": 1e999})") },
        { "invalid UTF-8", 0, withProxy(group, "{\"name\": \"N\xff\", \"type\": \"Trojan\"}") },
        { "unterminated text", 0, withProxy(group, R"({"name": "N, "type": "Trojan"})") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = streamed(c.reply);
        EXPECT_EQ(outcome, asDocument(c.reply));
        // The count is checked as well, since two readers that agree could both be wrong.
        EXPECT_EQ(outcome.error.empty() ? int(outcome.groups.size()) : -1, c.groups);
    }
}

TEST(ProxiesReplyReader, GivesNothingForATruncatedReply)
{
    const std::string reply = replyOf(kNormalMap);
    // Makes sure the uncut reply does give groups; otherwise the loop would pass on a reply that
    // never gave one.
    ASSERT_FALSE(streamed(reply).groups.isEmpty());
    // The last cut takes away only the closing brace. By then the whole map has been read, and its
    // groups must still be dropped.
    for (size_t length = 0; length < reply.size(); ++length) {
        const Outcome outcome = streamed(reply.substr(0, length));
        ASSERT_TRUE(outcome.groups.isEmpty() && outcome.error.empty()) << "cut at " << length;
    }
}

// Equal texts are not enough here: isSharedWith() tells whether two strings or lists use the same
// storage, which is what saves memory when many groups hold the same nodes.
TEST(ProxiesReplyReader, MembersOfSeveralGroupsShareTheirTexts)
{
    const QList<Group> groups = readProxiesReply(replyOf(R"({
        "GLOBAL": {"name": "GLOBAL", "type": "Selector", "now": "Proxy", "all": ["Proxy", "Auto", "Manual", "HK 01"]},
        "Proxy": {"name": "Proxy", "type": "Selector", "now": "Auto", "all": ["Auto", "HK 01", "JP 02"]},
        "Auto": {"name": "Auto", "type": "URLTest", "now": "HK 01", "all": ["HK 01", "JP 02"]},
        "Manual": {"name": "Manual", "type": "Selector", "now": "JP 02", "all": ["HK 01", "JP 02"]},
        "HK 01": {"name": "HK 01", "type": "Shadowsocks"},
        "JP 02": {"name": "JP 02", "type": "Shadowsocks"}
    })"));
    ASSERT_EQ(groups.size(), 4);
    // The order follows GLOBAL: index 0 is GLOBAL itself, then Proxy, Auto and Manual. HK 01 is
    // listed there too but is a node, so four groups remain.
    const Group& proxy = groups[1];
    const Group& autoGroup = groups[2];
    // The sizes are asserted first, as the lines below index into both lists.
    ASSERT_EQ(proxy.all.size(), 3);
    ASSERT_EQ(autoGroup.all.size(), 2);
    EXPECT_EQ(proxy.all[1].name, QStringLiteral("HK 01"));
    // HK 01 stands at index 1 in Proxy and at index 0 in Auto, because Proxy lists Auto first.
    EXPECT_TRUE(proxy.all[1].name.isSharedWith(autoGroup.all[0].name));
    EXPECT_TRUE(proxy.all[2].name.isSharedWith(autoGroup.all[1].name));
    // Two different nodes, HK 01 and JP 02, share the text of their common type.
    EXPECT_TRUE(proxy.all[1].type.isSharedWith(autoGroup.all[1].type));
    EXPECT_EQ(proxy.all[0].now, QStringLiteral("HK 01"));
    // Sharing reaches across fields: what Auto has in "now" is the same string as the name of the
    // node it points to.
    EXPECT_TRUE(proxy.all[0].now->isSharedWith(autoGroup.all[0].name));
    // Groups of the same members in the same order hold one list.
    EXPECT_EQ(groups[3].name, QStringLiteral("Manual"));
    // Manual has another current node than Auto, which does not keep the two from sharing their
    // member list.
    EXPECT_EQ(groups[3].now, QStringLiteral("JP 02"));
    EXPECT_TRUE(groups[3].all.isSharedWith(autoGroup.all));
    // Proxy has Auto ahead of the same two nodes, so its list is a different one even though the
    // texts in it are shared.
    EXPECT_FALSE(proxy.all.isSharedWith(autoGroup.all));
}

} // namespace
} // namespace kestivo
