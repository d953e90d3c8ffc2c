#include "pipeline/node_sanitizer.h"

#include "clash_fixture.h"

#include <gtest/gtest.h>

using namespace kestivo;
using kestivo::test::LogLines;
using kestivo::test::yaml;

namespace {
const char* const bad = "{name: Bad, type: ss, server: b.example.com, port: 443, cipher: AES, password: p}";
}

TEST(NodeSanitizer, LeavesDocumentsWithoutRejectedNodesAlone)
{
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
    const auto text = std::string("proxies:\n  - ") + bad
        + "\n  - {name: D, type: direct}\nproxy-groups: [{name: G, type: select, proxies: [Bad]}]\nrules: ['MATCH,G']";
    Json config = yaml(text.c_str());
    const Json before = config;
    LogLines log;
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
        const auto withGroup = std::string("proxies:\n  - ") + bad
            + "\nproxy-groups: [{name: G, type: select, proxies: [Bad]}, " + group
            + "]\nrules: ['MATCH,G']\nproxy-providers: {p: {type: http, url: 'http://x'}}";
        Json withProviders = yaml(withGroup.c_str());
        EXPECT_FALSE(pruneRejectedNodes(withProviders, log.fn()).skipped) << group;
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
    EXPECT_EQ(result.rejected, 2);
    const auto& groups = config["proxy-groups"];
    // Main is on the MATCH path through Inner: Inner gets the first select
    // group with a real node that does not lead back to it.
    EXPECT_EQ(groups[1]["proxies"], Json::parse(R"(["Auto"])"));
    EXPECT_EQ(groups[4]["proxies"], Json::parse(R"(["DIRECT"])"));
    EXPECT_EQ(groups[5]["proxies"], Json::parse(R"(["Good"])"));
    EXPECT_EQ(groups[6]["proxies"], Json::array());
    // A name that a surviving node also bears is not dead.
    EXPECT_EQ(groups[7]["proxies"], Json::parse(R"(["Good","Good","Twin",null])"));
    EXPECT_EQ(config["rules"], Json::parse(R"(["DOMAIN,b.com,Twin"," DOMAIN , c.com , Good ","MATCH,Main"])"));
    EXPECT_EQ(config["sub-rules"]["s1"], Json::parse(R"(["MATCH,Other"])"));
    EXPECT_EQ(config["tunnels"][0], "tcp,127.0.0.1:6553,8.8.8.8:53");
    EXPECT_EQ(config["tunnels"][1], "tcp,127.0.0.1:6553,8.8.8.8:53,Bad,extra");
    EXPECT_FALSE(config["tunnels"][2].contains("proxy"));
    EXPECT_EQ(config["dns"]["nameserver"],
              Json::parse(R"(["https://dns.example/dns-query#h3=true","https://dns.example/dns-query",
                              "https://dns.example/dns-query","https://dns.example/dns-query#Twin"])"));
    EXPECT_EQ(config["dns"]["nameserver-policy"]["+.x.com"], "tls://1.1.1.1");
    EXPECT_FALSE(config["proxy-providers"]["p"].contains("proxy"));
    EXPECT_FALSE(config["proxy-providers"]["p"]["override"].contains("dialer-proxy"));
    ASSERT_EQ(log.lines.size(), 1);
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
    EXPECT_EQ(config["rules"], Json::parse(R"(["MATCH,REJECT"])"));
}

TEST(RuleTarget, ReadsTheOutboundField)
{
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
