/*
 * Checks pruneRejectedNodes, which takes nodes the core would refuse out of a document and then
 * repairs what pointed at them. Removal comes first and spreads along dialer-proxy chains. Dead
 * names then leave groups, rules, tunnels, DNS servers and providers, and groups left empty are
 * refilled in document order, each seeing the earlier refills. Hand-written cases pin down single
 * decisions, large nests check depth, and random documents are compared with a plain second
 * implementation of the refill rule. ruleTarget, which reads the outbound out of a rule, is
 * checked at the end.
 */
#include "pipeline/node_sanitizer.h"

#include "clash_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace kestivo;
using kestivo::test::LogLines;
using kestivo::test::yaml;

namespace {
// Refused for its cipher, which the log names as ss-unknown-cipher. Cases splice this entry into
// their YAML wherever they need a dead node called Bad.
const char* const bad = "{name: Bad, type: ss, server: b.example.com, port: 443, cipher: AES, password: p}";
}

TEST(NodeSanitizer, LeavesDocumentsWithoutRejectedNodesAlone)
{
    // The last document has a group member and a rule target that do not exist. Both stay, because
    // repairs cover names of removed nodes, not names that were dangling from the start.
    for (const char* text : { "rules: []", "proxies: 3", "proxies: []",
                              "proxies: [{name: A, type: direct}]\nproxy-groups: [{name: G, type: select, proxies: "
                              "[Missing]}]\nrules: ['MATCH,Nowhere']" }) {
        Json config = yaml(text);
        const Json before = config;
        LogLines log;
        pruneRejectedNodes(config, log.fn());
        EXPECT_EQ(config, before) << text;
        EXPECT_TRUE(log.lines.isEmpty()) << text;
    }
}

TEST(NodeSanitizer, DialerChainsFallPassByPass)
{
    // The nodes are listed against the direction of the chain: C dials through B and B through A.
    // A is refused by itself, which takes B in the next pass and C in the one after. The log
    // follows that order, but its numbers are positions in the original list: #2, #1, #0.
    Json config = yaml(R"(
proxies:
  - {name: C, type: socks5, server: c.example.com, port: 1080, dialer-proxy: B}
  - {name: B, type: socks5, server: b.example.com, port: 1080, dialer-proxy: A}
  - {name: A, type: vmess2, server: a.example.com, port: 1}
  - {name: Real, type: socks5, server: r.example.com, port: 1080}
)");
    LogLines log;
    const auto result = pruneRejectedNodes(config, log.fn());
    EXPECT_EQ(result.rejected, 3);
    ASSERT_EQ(config["proxies"].size(), 1u);
    EXPECT_EQ(config["proxies"][0]["name"], "Real");
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_EQ(log.lines[0],
              QStringLiteral("[nodes] 剔除 3 个会让内核整份拒绝的节点(#2:unsupported-type, "
                             "#1:dialer-proxy-target-dropped, #0:dialer-proxy-target-dropped)"));
}

TEST(NodeSanitizer, DialerChainsFallLevelByLevelAndANameLivesWhileOneNodeOfItDoes)
{
    // A falls by itself. F, the first B and X dial through A and fall next, in document order; E
    // dials through X and falls last. D dials through B and lives, since the second B still bears
    // that name. That makes five rejected and two left.
    Json config = yaml(R"(
proxies:
  - {name: E, type: socks5, server: e.example.com, port: 1, dialer-proxy: X}
  - {name: F, type: socks5, server: f.example.com, port: 1, dialer-proxy: A}
  - {name: B, type: socks5, server: b.example.com, port: 1, dialer-proxy: A}
  - {name: D, type: socks5, server: d.example.com, port: 1, dialer-proxy: B}
  - {name: X, type: socks5, server: x.example.com, port: 1, dialer-proxy: A}
  - {name: A, type: vmess2, server: a.example.com, port: 1}
  - {name: B, type: socks5, server: b2.example.com, port: 1}
)");
    LogLines log;
    EXPECT_EQ(pruneRejectedNodes(config, log.fn()).rejected, 5);
    ASSERT_EQ(config["proxies"].size(), 2u);
    EXPECT_EQ(config["proxies"][0]["name"], "D");
    EXPECT_EQ(config["proxies"][1]["server"], "b2.example.com");
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].contains(
        QStringLiteral("(#5:unsupported-type, #1:dialer-proxy-target-dropped, #2:dialer-proxy-target-dropped, "
                       "#4:dialer-proxy-target-dropped, #0:dialer-proxy-target-dropped)")));
}

TEST(NodeSanitizer, NeverFakesAConnectionWhenNothingRealRemains)
{
    // D is of type direct and does not count as a real node, so removing Bad would leave nothing
    // to connect through.
    const auto text = std::string("proxies:\n  - ") + bad
        + "\n  - {name: D, type: direct}\nproxy-groups: [{name: G, type: select, proxies: [Bad]}]\nrules: ['MATCH,G']";
    Json config = yaml(text.c_str());
    const Json before = config;
    LogLines log;
    // When skipped is set, the document is unchanged, including the group and the rule that use
    // the refused node. The log still gives the reason for the refusal.
    EXPECT_TRUE(pruneRejectedNodes(config, log.fn()).skipped);
    EXPECT_EQ(config, before);
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].contains(QStringLiteral("放弃剔除")));
    EXPECT_TRUE(log.lines[0].contains(QStringLiteral("#0:ss-unknown-cipher")));

    // A provider no group uses fills nothing: still no real node.
    Json unusedProvider = yaml((text + "\nproxy-providers: {p: {type: http, url: 'http://x'}}").c_str());
    const Json unusedBefore = unusedProvider;
    EXPECT_TRUE(pruneRejectedNodes(unusedProvider, log.fn()).skipped);
    EXPECT_EQ(unusedProvider, unusedBefore);

    // Providers a group takes in can fill the groups: prune normally, and the
    // emptied MATCH group points at the group that uses them.
    for (const char* group : { "{name: H, type: select, use: [p]}", "{name: H, type: select, include-all: true}" }) {
        // A group can take in the provider by naming it under use or through include-all; either
        // is enough for the pruning to go ahead.
        const auto withGroup = std::string("proxies:\n  - ") + bad
            + "\nproxy-groups: [{name: G, type: select, proxies: [Bad]}, " + group
            + "]\nrules: ['MATCH,G']\nproxy-providers: {p: {type: http, url: 'http://x'}}";
        Json withProviders = yaml(withGroup.c_str());
        EXPECT_FALSE(pruneRejectedNodes(withProviders, log.fn()).skipped) << group;
        // The node list may end up empty here, as the provider can supply nodes later.
        EXPECT_EQ(withProviders["proxies"].size(), 0u) << group;
        EXPECT_EQ(withProviders["proxy-groups"][0]["proxies"], Json::parse(R"(["H"])")) << group;
    }
}

TEST(NodeSanitizer, RepairsGroupsRulesAndReferences)
{
    const auto text = std::string(R"(
proxies:
  - {name: Good, type: socks5, server: g.example.com, port: 1080}
  - )") + bad
        + R"(
  - {name: Twin, type: vmess2}
  - {name: Twin, type: socks5, server: t.example.com, port: 1080}
proxy-groups:
  - {name: Main, type: select, proxies: [Inner]}
  - {name: Inner, type: select, proxies: [Bad]}
  - {name: Other, type: select, proxies: [Good, Main]}
  - {name: Auto, type: select, proxies: [Good]}
  - {name: Lonely, type: select, proxies: [Bad]}
  - {name: Fallbacked, type: select, proxies: [Bad], empty-fallback: Good}
  - {name: Provided, type: select, proxies: [Bad], use: [p]}
  - {name: Dups, type: select, proxies: [Good, Good, Twin, null]}
rules:
  - DOMAIN,a.com,Bad
  - AND,((DOMAIN,x.com),(NETWORK,tcp)),Bad
  - DOMAIN,b.com,Twin
  - " DOMAIN , c.com , Good "
  - MATCH,Main
sub-rules:
  s1: ['MATCH,Bad']
tunnels:
  - tcp,127.0.0.1:6553,8.8.8.8:53,Bad
  - tcp,127.0.0.1:6553,8.8.8.8:53,Bad,extra
  - {network: [tcp], address: x, target: y, proxy: Bad}
dns:
  nameserver:
    - 'https://dns.example/dns-query#Bad&h3=true'
    - 'https://dns.example/dns-query#Bad'
    - 'https://dns.example/dns-query#%42ad'
    - 'https://dns.example/dns-query#Twin'
  nameserver-policy: {'+.x.com': 'tls://1.1.1.1#Bad'}
proxy-providers:
  p: {type: http, url: 'http://x', proxy: Bad, override: {dialer-proxy: Bad}}
)";
    Json config = yaml(text.c_str());
    LogLines log;
    const auto result = pruneRejectedNodes(config, log.fn());
    // The two are Bad and the first Twin; the second Twin is valid and keeps the name alive.
    EXPECT_EQ(result.rejected, 2);
    const auto& groups = config["proxy-groups"];
    // Main is on the MATCH path through Inner: Inner gets the first select
    // group with a real node that does not lead back to it.
    EXPECT_EQ(groups[1]["proxies"], Json::parse(R"(["Auto"])"));
    // Lonely is not reachable from a MATCH rule, so it gets DIRECT and no search for another group
    // takes place.
    EXPECT_EQ(groups[4]["proxies"], Json::parse(R"(["DIRECT"])"));
    // A living empty-fallback is used as it stands, ahead of DIRECT.
    EXPECT_EQ(groups[5]["proxies"], Json::parse(R"(["Good"])"));
    // Provided still draws on provider p, so an empty member list is left empty and is not counted
    // as refilled.
    EXPECT_EQ(groups[6]["proxies"], Json::array());
    // A name that a surviving node also bears is not dead.
    EXPECT_EQ(groups[7]["proxies"], Json::parse(R"(["Good","Good","Twin",null])"));
    // Ordinary rules with a dead target are dropped, also when the target follows a nested AND
    // condition. Untouched rules keep their exact text, blanks included.
    EXPECT_EQ(config["rules"], Json::parse(R"(["DOMAIN,b.com,Twin"," DOMAIN , c.com , Good ","MATCH,Main"])"));
    // A MATCH rule is redirected, not dropped. Main has no real node of its own, so the first
    // select group that qualifies is Other, which holds Good.
    EXPECT_EQ(config["sub-rules"]["s1"], Json::parse(R"(["MATCH,Other"])"));
    // The outbound is cut off a tunnel of four fields. The next one has a fifth field and does not
    // fit that form, so it stays as it is.
    EXPECT_EQ(config["tunnels"][0], "tcp,127.0.0.1:6553,8.8.8.8:53");
    EXPECT_EQ(config["tunnels"][1], "tcp,127.0.0.1:6553,8.8.8.8:53,Bad,extra");
    EXPECT_FALSE(config["tunnels"][2].contains("proxy"));
    // A dead name is removed from the URL fragment, but other parameters such as h3=true remain.
    // The name is compared after percent-decoding: %42ad reads as Bad.
    EXPECT_EQ(config["dns"]["nameserver"],
              Json::parse(R"(["https://dns.example/dns-query#h3=true","https://dns.example/dns-query",
                              "https://dns.example/dns-query","https://dns.example/dns-query#Twin"])"));
    EXPECT_EQ(config["dns"]["nameserver-policy"]["+.x.com"], "tls://1.1.1.1");
    EXPECT_FALSE(config["proxy-providers"]["p"].contains("proxy"));
    EXPECT_FALSE(config["proxy-providers"]["p"]["override"].contains("dialer-proxy"));
    ASSERT_EQ(log.lines.size(), 1);
    // The three groups are Inner, Lonely and Fallbacked, the two rules are the DOMAIN and AND
    // rules that named Bad, and the one MATCH is in sub-rules.
    EXPECT_TRUE(
        log.lines[0].endsWith(QStringLiteral(";3 个组被删空,已塞兜底出口;丢掉 2 条指向它们的规则;1 条 MATCH 改指兜底")))
        << log.lines[0].toStdString();
}

TEST(NodeSanitizer, DeadMatchTargetFallsBackToRejectWithoutASelectGroup)
{
    const auto text = std::string("proxies:\n  - {name: Good, type: socks5, server: g, port: 1}\n  - ") + bad
        + "\nrules: ['MATCH,Bad']";
    Json config = yaml(text.c_str());
    LogLines log;
    pruneRejectedNodes(config, log.fn());
    // With no select group to point at, unmatched traffic is rejected, not sent out directly.
    EXPECT_EQ(config["rules"], Json::parse(R"(["MATCH,REJECT"])"));
}

namespace {

// Ends inside the proxies list, so a case can append one more node before its own top-level keys.
const char* const refillNodes = R"(proxies:
  - {name: R1, type: socks5, server: r1.example.com, port: 1080}
  - {name: R2, type: socks5, server: r2.example.com, port: 1080}
  - {name: R3, type: socks5, server: r3.example.com, port: 1080}
  - {name: Bad1, type: vmess2, server: b1.example.com, port: 1}
  - {name: Bad2, type: vmess2, server: b2.example.com, port: 1}
  - {name: Bad3, type: vmess2, server: b3.example.com, port: 1}
)";

// Collects the member lists alone, in document order, so that one comparison covers all groups of
// a case.
Json membersOfGroups(const Json& config)
{
    Json members = Json::array();
    for (const auto& group : config["proxy-groups"])
        members.push_back(group["proxies"]);
    return members;
}

} // namespace

// Each document is pruned once and compared on group members and rules. A choice is a named select
// group that directly lists a real node; holding one through another group does not count.
TEST(NodeSanitizer, RefillsEmptiedGroupsInOrderSeeingWhatEarlierRefillsAdded)
{
    struct Case {
        const char* title;
        // Placed between the shared nodes and the document, so it must be an indented list entry
        // ending in a newline, or empty.
        const char* extraNode;
        const char* document;
        // Expected member lists as JSON, one per group in document order.
        const char* members;
        const char* rules;
    };
    // The order of refills decides several results. In the case with Sa and Sb, Sa is filled first
    // and gets S, as C1 leads back to Sa. Now C1 leads through Sa and S to Sb, and S holds Sb
    // itself, so nothing is left for Sb but DIRECT. In the case with X, its fallback Top makes C
    // lead to Y by way of X, so Y has to take W.
    const Case cases[] = {
        { "nested: the select group that leads to the emptied one is passed over", "", R"(proxy-groups:
  - {name: Top, type: select, proxies: [Mid]}
  - {name: Mid, type: select, proxies: [Inner, Bad2]}
  - {name: Inner, type: select, proxies: [Bad1]}
  - {name: Wrap, type: select, proxies: [R1, Inner]}
  - {name: Other, type: select, proxies: [R2]}
rules: ['MATCH,Top'])",
          R"([["Mid"],["Inner"],["Other"],["R1","Inner"],["R2"]])", R"(["MATCH,Top"])" },
        { "select groups in a cycle above the emptied one", "", R"(proxy-groups:
  - {name: C1, type: select, proxies: [R1, C2]}
  - {name: C2, type: select, proxies: [R2, C1, E]}
  - {name: E, type: select, proxies: [Bad1]}
  - {name: D, type: select, proxies: [R3]}
rules: ['MATCH,C1'])",
          R"([["R1","C2"],["R2","C1","E"],["D"],["R3"]])", R"(["MATCH,C1"])" },
        { "a refill back up to its parent closes a cycle that C now leads through", "", R"(proxy-groups:
  - {name: X, type: select, proxies: [Bad1], empty-fallback: Top}
  - {name: C, type: select, proxies: [R1, X]}
  - {name: Top, type: select, proxies: [R2, X, Y]}
  - {name: Y, type: select, proxies: [Bad2]}
  - {name: W, type: select, proxies: [R3]}
rules: ['MATCH,Top'])",
          R"([["Top"],["R1","X"],["R2","X","Y"],["W"],["R3"]])", R"(["MATCH,Top"])" },
        { "Sa gets S, after which C1 leads to Sb through it", "", R"(proxy-groups:
  - {name: Top, type: select, proxies: [C1, S]}
  - {name: C1, type: select, proxies: [R1, Sa]}
  - {name: S, type: select, proxies: [R2, Sb]}
  - {name: Sa, type: select, proxies: [Bad1]}
  - {name: Sb, type: select, proxies: [Bad2]}
rules: ['MATCH,Top'])",
          R"([["C1","S"],["R1","Sa"],["R2","Sb"],["S"],["DIRECT"]])", R"(["MATCH,Top"])" },
        { "a group refilled with a real node becomes a choice, also for the MATCH rule", "", R"(proxy-groups:
  - {name: E1, type: select, proxies: [Bad1], empty-fallback: R1}
  - {name: Top, type: select, proxies: [E2]}
  - {name: E2, type: select, proxies: [Bad2]}
rules: ['DOMAIN,a.com,Bad3', 'MATCH,Bad1']
sub-rules: {s: ['MATCH,Top']})",
          R"([["R1"],["E2"],["E1"]])", R"(["MATCH,E1"])" },
        { "DIRECT off the MATCH path, without a name, and with no choice left", "", R"(proxy-groups:
  - {name: Top, type: select, proxies: [R1, G]}
  - {name: G, type: select, proxies: [Bad1]}
  - {name: Off, type: select, proxies: [Bad2]}
  - {type: select, proxies: [Bad3]}
  - {name: Auto, type: url-test, proxies: [R2]}
rules: ['DOMAIN,x.com,Bad3', 'MATCH,Top'])",
          R"([["R1","G"],["DIRECT"],["DIRECT"],["DIRECT"],["R2"]])", R"(["MATCH,Top"])" },
        { "a dead MATCH target without any select group", "", R"(proxy-groups:
  - {name: Auto, type: url-test, proxies: [R1, Bad1]}
rules: ['MATCH,Bad2'])",
          R"([["R1"]])", R"(["MATCH,REJECT"])" },
        { "the last group of a name holds its members; its namesakes are no choice", "", R"(proxy-groups:
  - {name: Dup, type: select, proxies: [R1]}
  - {name: Top, type: select, proxies: [Dup]}
  - {name: Dup, type: select, proxies: [Bad1]}
  - {name: X, type: select, proxies: [R2]}
rules: ['MATCH,Top'])",
          R"([["R1"],["Dup"],["X"],["R2"]])", R"(["MATCH,Top"])" },
        { "a node named DIRECT makes a group refilled with DIRECT a choice",
          "  - {name: DIRECT, type: socks5, server: d.example.com, port: 1080}\n", R"(proxy-groups:
  - {name: A, type: select, proxies: [Bad1]}
  - {name: Top, type: select, proxies: [B]}
  - {name: B, type: select, proxies: [Bad2]}
rules: ['MATCH,Top'])",
          R"([["DIRECT"],["B"],["A"]])", R"(["MATCH,Top"])" },
    };
    for (const auto& c : cases) {
        Json config = yaml((std::string(refillNodes) + c.extraNode + c.document).c_str());
        LogLines log;
        pruneRejectedNodes(config, log.fn());
        EXPECT_EQ(membersOfGroups(config), Json::parse(c.members)) << c.title;
        EXPECT_EQ(config["rules"], Json::parse(c.rules)) << c.title;
    }
}

// Runs the refill rule on 200 emptied groups in three layouts whose results can be worked out by
// hand, where long chains of groups have to be followed for each refill.
TEST(NodeSanitizer, DeepNestsOfEmptiedGroupsAreRefilledTheSameWay)
{
    constexpr int count = 200;
    const auto n = [](const char* prefix, int i) { return prefix + std::to_string(i); };
    // Each step i gets a refused node bad-i and a working node real-i. The working ones let the
    // select groups qualify as choices.
    Json nodes = Json::array();
    for (int i = 0; i < count; ++i) {
        nodes.push_back(
            { { "name", n("bad-", i) }, { "type", "vmess2" }, { "server", "b.example.com" }, { "port", 1 } });
        nodes.push_back(
            { { "name", n("real-", i) }, { "type", "socks5" }, { "server", "r.example.com" }, { "port", 1080 } });
    }
    const auto group = [](const std::string& name, Json members) {
        return Json { { "name", name }, { "type", "select" }, { "proxies", std::move(members) } };
    };
    // Prunes a document made of the given groups and returns what each G group was given, in
    // document order. The log check makes sure that all 200 were really emptied; a member count
    // other than one shows up as "?".
    const auto prune = [&](Json groups, const char* match) {
        Json config = { { "proxies", nodes }, { "proxy-groups", std::move(groups) }, { "rules", { match } } };
        LogLines log;
        pruneRejectedNodes(config, log.fn());
        EXPECT_TRUE(log.contains(QStringLiteral(";%1 个组被删空").arg(count)));
        std::vector<std::string> refills;
        // The N and T groups hold real nodes and are not refilled, so the name prefix is enough to
        // pick out the emptied ones.
        for (const auto& each : config["proxy-groups"])
            if (each["name"].get<std::string>().starts_with("G"))
                refills.push_back(each["proxies"].size() == 1 ? each["proxies"][0].get<std::string>() : "?");
        return refills;
    };
    // Expected refills for the two nest layouts. In below, G0 gets N1, G1 gets N2 and so on; in
    // top, each gets N199. The last G gets DIRECT in both, since every N leads down to it.
    std::vector<std::string> below, top, direct(count, "DIRECT");
    for (int i = 0; i < count; ++i) {
        below.push_back(i + 1 < count ? n("N", i + 1) : "DIRECT");
        top.push_back(i + 1 < count ? n("N", count - 1) : "DIRECT");
    }

    // Gi's only node is refused; select group Ni holds a real node, Gi and
    // N(i+1). Every Nj above Gi leads to it: Gi gets N(i+1).
    Json nest = Json::array();
    for (int i = 0; i < count; ++i) {
        nest.push_back(group(n("G", i), { n("bad-", i) }));
        nest.push_back(group(n("N", i),
                             i + 1 < count ? Json { n("real-", i), n("G", i), n("N", i + 1) }
                                           : Json { n("real-", i), n("G", i) }));
    }
    // The MATCH rule on N0 puts the whole nest on the path. Without it the G groups would simply
    // get DIRECT and no search would be tested.
    EXPECT_EQ(prune(nest, "MATCH,N0"), below);
    // Listed from the inside out, the innermost N leads to no G but the last,
    // and the refills on the way never make it lead to one.
    Json reversed = Json::array();
    for (auto it = nest.rbegin(); it != nest.rend(); ++it)
        reversed.push_back(*it);
    // The groups are now listed from G199 down to G0, so the expected DIRECT moves to the front.
    std::reverse(top.begin(), top.end());
    EXPECT_EQ(prune(reversed, "MATCH,N0"), top);

    // A tower of select groups with a real node each over all the emptied
    // groups: every one of them leads to every G.
    Json tower = Json::array();
    // Each T holds its own real node and the next T, and the last one, T199, holds all the G
    // groups. A G therefore finds no T that does not lead back to it.
    for (int i = 0; i < count; ++i) {
        Json members = { n("real-", i) };
        if (i + 1 < count)
            members.push_back(n("T", i + 1));
        else
            for (int g = 0; g < count; ++g)
                members.push_back(n("G", g));
        tower.push_back(group(n("T", i), std::move(members)));
    }
    for (int i = 0; i < count; ++i)
        tower.push_back(group(n("G", i), { n("bad-", i) }));
    // DIRECT is the result of a failed search here: T0 is the MATCH target, so every G is on the
    // path and the T groups are tried and passed over.
    EXPECT_EQ(prune(tower, "MATCH,T0"), direct);
}

namespace {

/// The refill rule written the plain way: every emptied group on the MATCH
/// path takes the first select group with a real node that does not lead
/// back to it, searched from scratch each time.
struct PlainGroup {
    // Absent for a group without a name, which nothing can refer to and which is no choice for a
    // refill.
    std::optional<std::string> name;
    bool select = false;
    std::vector<std::string> members;
    // The group's empty-fallback, cleared if it names a dead node.
    std::optional<std::string> fallback;
};

// Member lists in the order of the groups, and rules as full text such as "MATCH,A", ready to
// compare with the pruned document.
struct PlainOutcome {
    std::vector<std::vector<std::string>> members;
    std::vector<std::string> rules;
};

// Works in the order the rule needs: remove dead members, fix the set of groups on the MATCH path,
// refill, then redirect dead MATCH targets. The real and dead sets hold node names and must not
// overlap; a name borne by both a refused and a working node belongs in real.
PlainOutcome plainRefill(std::vector<PlainGroup> groups, const std::vector<std::string>& matchTargets,
                         const std::set<std::string>& real, const std::set<std::string>& dead)
{
    // Groups that lost a member, by position and so in document order. Those still holding
    // something are passed over later.
    std::vector<size_t> touched;
    std::map<std::string, size_t> index;
    for (size_t i = 0; i < groups.size(); ++i) {
        auto& group = groups[i];
        if (group.fallback && dead.contains(*group.fallback))
            group.fallback.reset();
        const auto before = group.members.size();
        std::erase_if(group.members, [&](const std::string& m) { return dead.contains(m); });
        if (group.members.size() < before)
            touched.push_back(i);
        // A later group overwrites an earlier one of the same name, so following a name leads to
        // the members of the last.
        if (group.name)
            index[*group.name] = i;
    }
    // Walks the groups reachable from a name and returns true as soon as stop does. The start must
    // be a group name, or index.at throws. The seen set ends the walk on cycles.
    const auto walk = [&](const std::string& from, const std::function<bool(const std::string&)>& stop) {
        std::vector<std::string> stack { from };
        std::set<std::string> seen;
        while (!stack.empty()) {
            const auto name = stack.back();
            stack.pop_back();
            if (stop(name))
                return true;
            if (!seen.insert(name).second)
                continue;
            // A member counts as a group whenever a group has that name, even if a node is called
            // the same. Other names end the walk.
            for (const auto& member : groups[index.at(name)].members)
                if (index.contains(member))
                    stack.push_back(member);
        }
        return false;
    };
    // Taken once, after the dead members are gone and before the first refill. A group that
    // becomes reachable through a refill does not join the set. The callback returns false
    // throughout, so the walk visits all that can be reached.
    std::set<std::string> onMatchPath;
    for (const auto& target : matchTargets)
        if (index.contains(target))
            walk(target, [&](const std::string& name) { return onMatchPath.insert(name), false; });
    // Reads groups by reference and so sees earlier refills. For a refill, avoid is the emptied
    // group's name, which also rules out its namesakes; for a MATCH rule nothing is avoided.
    const auto firstRealSelect = [&](const std::optional<std::string>& avoid) -> std::optional<std::string> {
        for (const auto& group : groups) {
            if (!group.name || !group.select || (avoid && *group.name == *avoid))
                continue;
            if (std::none_of(group.members.begin(), group.members.end(),
                             [&](const std::string& m) { return real.contains(m); }))
                continue;
            // The real node was looked for in this very group, but the walk goes by name and so
            // follows the last group bearing it.
            if (avoid && walk(*group.name, [&](const std::string& name) { return name == *avoid; }))
                continue;
            return group.name;
        }
        return std::nullopt;
    };
    // A group filled here can be a choice, or lead to another group, for those that come after it.
    for (const size_t i : touched) {
        auto& group = groups[i];
        if (!group.members.empty())
            continue;
        // The fallback wins over the MATCH path and is not checked for leading back, so it may
        // close a cycle.
        if (group.fallback && !group.fallback->empty())
            group.members.push_back(*group.fallback);
        else if (!group.name || !onMatchPath.contains(*group.name))
            group.members.push_back("DIRECT");
        else
            group.members.push_back(firstRealSelect(group.name).value_or("DIRECT"));
    }
    PlainOutcome outcome;
    for (const auto& group : groups)
        outcome.members.push_back(group.members);
    // Looked up at most once and after all refills, so that a group just filled with a real node
    // can be the target. All dead MATCH rules share the result.
    std::optional<std::string> matchFallback;
    for (const auto& target : matchTargets) {
        if (dead.contains(target) && !matchFallback)
            matchFallback = firstRealSelect(std::nullopt).value_or("REJECT");
        outcome.rules.push_back("MATCH," + (dead.contains(target) ? *matchFallback : target));
    }
    return outcome;
}

} // namespace

// Builds the same random groups twice, as JSON for pruneRejectedNodes and as PlainGroup for
// plainRefill, and expects equal members and rules.
TEST(NodeSanitizer, RefillsMatchThePlainRuleOnManySmallShapes)
{
    // A fixed seed gives the same documents on each run. The numbers are reduced with % because
    // the results of the standard distributions may differ between library implementations.
    std::mt19937 random(20240611);
    const auto chance = [&](int percent) { return int(random() % 100) < percent; };
    const auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    const std::vector<std::string> groupNames { "A", "B", "C", "D", "E", "DIRECT" };
    const std::vector<std::string> memberNames { "A", "B", "C", "D", "E", "DIRECT", "R1", "R2", "X1", "X2", "X3" };
    int refilled = 0;
    for (int round = 0; round < 5000; ++round) {
        // Real nodes (some named like groups, or like the built-in DIRECT)
        // and refused ones; a refused R2 is dead only without a real R2.
        std::set<std::string> real { "R1" };
        // R1 is real in each round, so the pruning is not abandoned for want of a real node.
        for (const char* name : { "R2", "A", "DIRECT" })
            if (chance(30))
                real.insert(name);
        std::set<std::string> refused { "X1", "X2", "X3" };
        if (chance(25))
            refused.insert("R2");
        std::set<std::string> dead;
        // If R2 is drawn as both real and refused, the document has two nodes of that name and
        // only one is removed. The name then stays alive in groups and rules.
        for (const auto& name : refused)
            if (!real.contains(name))
                dead.insert(name);
        Json nodes = Json::array();
        for (const auto& name : real)
            nodes.push_back(
                { { "name", name }, { "type", "socks5" }, { "server", "r.example.com" }, { "port", 1080 } });
        for (const auto& name : refused)
            nodes.push_back({ { "name", name }, { "type", "vmess2" }, { "server", "x.example.com" }, { "port", 1 } });

        std::vector<PlainGroup> plain;
        Json groups = Json::array();
        // Two to eight groups share six possible names, so repeated names come up often.
        const int count = 2 + int(random() % 7);
        for (int g = 0; g < count; ++g) {
            PlainGroup group;
            if (!chance(5))
                group.name = pick(groupNames);
            group.select = chance(85);
            // Groups drawn this way hold one or two refused names and are usually emptied. A real
            // R2 can still keep one alive.
            const bool refusedOnly = chance(40);
            for (int m = 1 + int(random() % (refusedOnly ? 2 : 3)); m > 0; --m)
                group.members.push_back(refusedOnly ? pick({ "X1", "X2", "X3", "R2" }) : pick(memberNames));
            if (chance(15))
                group.fallback = pick(memberNames);
            Json entry = { { "type", group.select ? "select" : "url-test" }, { "proxies", group.members } };
            // The key is left out altogether for a nameless group, and likewise for a missing
            // fallback.
            if (group.name)
                entry["name"] = *group.name;
            if (group.fallback)
                entry["empty-fallback"] = *group.fallback;
            groups.push_back(std::move(entry));
            plain.push_back(std::move(group));
        }
        // The first target is mostly a group name, which gives the MATCH path something to follow;
        // otherwise it may be a node, real or dead.
        std::vector<std::string> matchTargets { chance(85) ? pick(groupNames) : pick(memberNames) };
        if (chance(30))
            matchTargets.push_back(pick(memberNames));
        Json rules = Json::array();
        for (const auto& target : matchTargets)
            rules.push_back("MATCH," + target);

        Json config = { { "proxies", nodes }, { "proxy-groups", groups }, { "rules", rules } };
        const Json before = config;
        LogLines log;
        // Adds up the refills over all rounds for the check after the loop.
        refilled += pruneRejectedNodes(config, log.fn()).groupsFilled;
        const auto expected = plainRefill(plain, matchTargets, real, dead);
        std::vector<std::vector<std::string>> members;
        for (const auto& group : config["proxy-groups"])
            members.push_back(group["proxies"].get<std::vector<std::string>>());
        // On a mismatch the input and the result are printed as JSON for replay, and the first
        // failing round ends the loop.
        if (members != expected.members || config["rules"].get<std::vector<std::string>>() != expected.rules) {
            ADD_FAILURE() << "round " << round << ": " << before.dump() << "\n gave " << config.dump();
            break;
        }
    }
    // The shapes did exercise the refills.
    EXPECT_GT(refilled, 5000);
}

TEST(RuleTarget, ReadsTheOutboundField)
{
    // The outbound is trimmed and need not be the last field, as no-resolve may follow it. Commas
    // within {1,3} or within nested conditions do not split the rule. A rule that ends before its
    // outbound field has no target, so a.com is not mistaken for one.
    const std::vector<std::pair<const char*, std::optional<std::string>>> cases {
        { "MATCH, Proxy", "Proxy" },
        { "IP-CIDR,1.1.1.1/32,Proxy,no-resolve", "Proxy" },
        { "DOMAIN-REGEX,^a{1,3}\\.com$,Proxy", "Proxy" },
        { "AND,((DOMAIN,a.com),(NETWORK,UDP)),Out", "Out" },
        { "MATCH", std::nullopt },
        { "DOMAIN,a.com", std::nullopt },
    };
    for (const auto& [rule, target] : cases)
        EXPECT_EQ(ruleTarget(rule), target) << rule;
}
