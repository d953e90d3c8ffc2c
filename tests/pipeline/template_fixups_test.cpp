/*
 * Exercises the passes that rewrite a parsed profile in place: QUIC blocking, DNS through the
 * proxy, clone removal, health-check limits and per-node defaults. Each test parses a small YAML
 * profile, runs a pass, and checks both the edited document and what the pass returns, which is
 * either a count of changes or the resulting QUIC state. Much of the checking is about what must
 * stay as the profile wrote it.
 */
#include "pipeline/quic_block_rules.h"
#include "pipeline/template_fixups.h"

#include "clash_fixture.h"

#include <gtest/gtest.h>

using namespace kestivo;
using kestivo::test::LogLines;
using kestivo::test::yaml;

TEST(QuicBlock, ModesAgainstTheProfilesRules)
{
    struct Case {
        const char* what;
        const char* doc;
        QuicBlockMode mode;
        QuicEffective effective;
        const char* rules; // expected rules afterwards, as JSON
    };
    // Rules match from the top, so position decides the outcome. In the first case the profile's
    // own reject already leads and nothing is added. In the second, a.com could carry UDP 443 past
    // the later reject, so the client puts its own rule in front. Under allow, blanket rejects go
    // whatever their case, spacing or trailing field, while the one narrowed to a domain stays and
    // leaves QUIC partly blocked.
    const std::vector<Case> cases {
        { "profile blocks first (other order, REJECT-DROP)",
          "rules: ['AND,((DST-PORT,443),(NETWORK,UDP)),REJECT-DROP', 'MATCH,P']", QuicBlockMode::block,
          QuicEffective::blockedByProfile, R"(["AND,((DST-PORT,443),(NETWORK,UDP)),REJECT-DROP","MATCH,P"])" },
        { "domain rule first", "rules: ['DOMAIN,a.com,P', 'AND,((DST-PORT,443),(NETWORK,UDP)),REJECT']",
          QuicBlockMode::block, QuicEffective::blockedByClient,
          R"(["AND,((NETWORK,UDP),(DST-PORT,443)),REJECT","DOMAIN,a.com,P","AND,((DST-PORT,443),(NETWORK,UDP)),REJECT"])" },
        { "no rules", "mode: rule", QuicBlockMode::block, QuicEffective::notBlocked, "null" },
        { "allow strips blanket rejects, keeps a scoped one",
          "rules: ['and, ((network,udp), (dst-port,443)), reject', 'AND,((NETWORK,UDP),(DST-PORT,443)),REJECT,x', "
          "'AND,((NETWORK,UDP),(DST-PORT,443),(DOMAIN,a.com)),REJECT']",
          QuicBlockMode::allow, QuicEffective::partlyByProfile,
          R"(["AND,((NETWORK,UDP),(DST-PORT,443),(DOMAIN,a.com)),REJECT"])" },
        { "follow profile without a reject", "rules: ['MATCH,P']", QuicBlockMode::followProfile,
          QuicEffective::notBlocked, R"(["MATCH,P"])" },
    };
    for (const auto& c : cases) {
        Json config = yaml(c.doc);
        LogLines log;
        EXPECT_EQ(applyQuicBlockMode(config, c.mode, log.fn()), c.effective) << c.what;
        // A missing rules key reads as null here, so the "no rules" case also shows that the pass
        // does not create a list.
        EXPECT_EQ(config.value("rules", Json()), Json::parse(c.rules)) << c.what;
        setKernelQuicBlock(config, c.mode);
        // The flag follows the mode alone: it is true even for the profile without rules, where
        // the effective state is notBlocked. For the other modes false has to be written out,
        // since an absent key would read as null and fail the comparison.
        EXPECT_EQ(config["experimental"]["zuvi-block-quic"], c.mode == QuicBlockMode::block) << c.what;
    }
}

TEST(QuicBlock, PortChecksAndRefinement)
{
    // The answer is about possibility. A port list or range must include 443, as 80/443 and
    // 400-500 do, and a domain condition counts as one that may match. TCP rules out the whole
    // AND, but an OR can still match through its other branch.
    EXPECT_TRUE(ruleMayMatchUdp443("AND,((DST-PORT,80/443),(DOMAIN,A.COM)),P"));
    EXPECT_FALSE(ruleMayMatchUdp443("DST-PORT,80/8443,P"));
    EXPECT_TRUE(ruleMayMatchUdp443("DST-PORT,400-500,P"));
    EXPECT_FALSE(ruleMayMatchUdp443("AND,((NETWORK,TCP),(DOMAIN,A.COM)),P"));
    EXPECT_TRUE(ruleMayMatchUdp443("OR,((NETWORK,TCP),(DOMAIN,A.COM)),P"));

    // The rule may catch UDP 443 and send it to HK, which leaves a gap in the client's block.
    const Json appRule = Json::array({ "PROCESS-NAME,game,HK" });
    EXPECT_EQ(refineQuicEffective(QuicEffective::blockedByClient, appRule), QuicEffective::blockedExceptUserRules);
    const Json blanket = Json::array({ "AND,((NETWORK,UDP),(DST-PORT,443)),REJECT" });
    EXPECT_EQ(refineQuicEffective(QuicEffective::notBlocked, blanket), QuicEffective::blockedByUserRule);
    // This rule can also match UDP 443, but it rejects what it catches, so it opens no gap and the
    // state stays as it was.
    const Json rejecting = Json::array({ "DOMAIN,ads.com,REJECT" });
    EXPECT_EQ(refineQuicEffective(QuicEffective::blockedByProfile, rejecting), QuicEffective::blockedByProfile);
}

TEST(ForeignDns, RoutesThroughTheMainGroup)
{
    // The group name travels in the URL fragment, so its UTF-8 bytes and the space are
    // percent-encoded.
    EXPECT_EQ(foreignDnsViaProxy("https://dns.google/dns-query", "节点 选择"),
              "https://dns.google/dns-query#%E8%8A%82%E7%82%B9%20%E9%80%89%E6%8B%A9");
    // A fragment holding a key=value option is kept and the group joined to it with &. A bare word
    // such as Out already names an outbound, so that URL is left alone.
    EXPECT_EQ(foreignDnsViaProxy("https://1.1.1.1/dns-query#h3=true", "P"), "https://1.1.1.1/dns-query#h3=true&P");
    EXPECT_EQ(foreignDnsViaProxy("https://1.1.1.1/dns-query#Out", "P"), std::nullopt);
    EXPECT_EQ(foreignDnsViaProxy("https://1.1.1.1/dns-query", "a#b"), std::nullopt);
    EXPECT_EQ(foreignDnsViaProxy("https://dns.alidns.com/dns-query", "P"), std::nullopt);
    EXPECT_EQ(foreignDnsViaProxy("udp://8.8.8.8", "P"), std::nullopt);

    // The three rewrites are the plain server, the one in the nested list and the policy entry.
    // With two MATCH rules present, the group used is P, from the last one.
    Json config = yaml("dns: {enable: true, nameserver: ['tls://8.8.8.8', [quic://dns.quad9.net]], "
                       "nameserver-policy: {a.com: 'https://dns.google/dns-query'}}\nrules: ['MATCH,Out', 'MATCH,P']");
    EXPECT_EQ(routeForeignDnsViaProxy(config), 3);
    EXPECT_EQ(config["dns"]["nameserver"][1][0], "quic://dns.quad9.net#P");
    // None of these names a proxy group as the final target, and the check on pass shows that case
    // does not matter, so DNS keeps its direct route.
    for (const char* rules : { "['MATCH,DIRECT']", "['MATCH,REJECT-DROP']", "['MATCH,pass']", "[]" }) {
        Json direct
            = yaml((std::string("dns: {enable: true, nameserver: ['tls://8.8.8.8']}\nrules: ") + rules).c_str());
        EXPECT_EQ(routeForeignDnsViaProxy(direct), 0) << rules;
    }
    // With respect-rules on, the kernel already routes DNS connections by the rules, so no group
    // is added.
    Json respecting
        = yaml("dns: {enable: true, respect-rules: true, nameserver: ['tls://8.8.8.8']}\nrules: ['MATCH,P']");
    EXPECT_EQ(routeForeignDnsViaProxy(respecting), 0);
}

TEST(CloneDedupe, TakesPlanEntriesOutOfAutomaticGroups)
{
    // c1, c2 and real share one server and port, while x and y are distinct. The mixed-case
    // URL-Test still has to count as an automatic group.
    Json config = yaml(R"(
proxies:
  - {name: c1, type: ss, server: s, port: 1}
  - {name: c2, type: ss, server: s, port: 1}
  - {name: real, type: ss, server: s, port: 1}
  - {name: x, type: ss, server: x, port: 1}
  - {name: y, type: ss, server: y, port: 1}
proxy-groups:
  - {name: A, type: URL-Test, proxies: [c1, x, c2, y, real]}
  - {name: B, type: fallback, proxies: [c1, c2]}
  - {name: S, type: select, proxies: [c1, real]}
)");
    // Both removals are c1 and c2 leaving group A, where real stays as the entry for that server.
    // Group B holds nothing but those two and keeps them, and the select group is left for the
    // user to choose from.
    EXPECT_EQ(dedupeCloneNodesInAutoGroups(config), 2);
    EXPECT_EQ(config["proxy-groups"][0]["proxies"], Json::parse(R"(["x","y","real"])"));
    EXPECT_EQ(config["proxy-groups"][1]["proxies"], Json::parse(R"(["c1","c2"])"));
    EXPECT_EQ(config["proxy-groups"][2]["proxies"], Json::parse(R"(["c1","real"])"));
}

TEST(HealthChecks, IntervalsClampedAndProvidersCompleted)
{
    Json config = yaml(R"(
proxy-groups:
  - {name: eager, type: url-test, interval: 3600, lazy: false}
  - {name: plain, type: url-test, interval: 3600}
  - {name: text, type: fallback, interval: '120'}
  - {name: sel, type: select, interval: 3600}
proxy-providers:
  bare: {type: http, url: 'http://x'}
  long: {type: http, health-check: {enable: false, url: ' ', interval: '900'}}
)");
    LogLines log;
    clampHealthCheckInterval(config, log.fn());
    // With lazy: false the group is probed even when idle, so its ceiling is 600 instead of 300.
    EXPECT_EQ(config["proxy-groups"][0]["interval"], 600);
    EXPECT_EQ(config["proxy-groups"][1]["interval"], 300);
    // A value under the ceiling is not touched, not even turned from text into a number. The
    // select group below keeps its 3600 as well.
    EXPECT_EQ(config["proxy-groups"][2]["interval"], "120");
    EXPECT_EQ(config["proxy-groups"][3]["interval"], 3600);
    EXPECT_EQ(config["proxy-providers"]["bare"]["health-check"],
              Json::parse(R"({"enable":true,"url":"http://cp.cloudflare.com/generate_204","interval":300})"));
    // A provider's choice to switch checks off is respected, but its interval is still limited:
    // the text '900' becomes the number 300.
    EXPECT_EQ(config["proxy-providers"]["long"]["health-check"]["enable"], false);
    EXPECT_EQ(config["proxy-providers"]["long"]["health-check"]["interval"], 300);
    EXPECT_TRUE(log.contains(QStringLiteral("[health-check] 组 \"eager\" 的 interval=3600 "
                                            "过长(健康检查形同虚设),收敛到 600(lazy:false,取保守值避免探测风暴)")));
    EXPECT_TRUE(log.contains(QStringLiteral("[health-check] provider \"bare\" 没配 health-check")));
}

TEST(NodeFixups, RealityFingerprintGvisorStackAndIpVersion)
{
    const std::string key(43, 'k');
    Json config = yaml((R"(
proxies:
  - {name: r1, type: vless, reality-opts: {public-key: )"
                        + key + R"(}, client-fingerprint: none}
  - {name: r2, type: vless, reality-opts: {public-key: )"
                        + key + R"(}, client-fingerprint: firefox}
  - {name: w1, type: WireGuard}
  - {name: w2, type: wireguard, ip-stack: {mode: system}}
  - {name: w3, type: wireguard, ip-stack: {mode: auto, congestion-controller: bbr}}
  - {name: v4, type: ss, ip-version: ipv6}
proxy-providers:
  p: {type: http}
  q: {type: http, override: 3}
)")
                           .c_str());
    // Only r1 counts, because its fingerprint is none; r2 keeps firefox.
    EXPECT_EQ(ensureRealityFingerprint(config), 1);
    // Only w1 has no stack mode of its own, and its type is matched whatever the case. The modes
    // system and auto are kept.
    EXPECT_EQ(pinLegacyIpStack(config), 1);
    applyIpVersionPreference(config);
    const auto& p = config["proxies"];
    EXPECT_EQ(p[0]["client-fingerprint"], "chrome");
    EXPECT_EQ(p[1]["client-fingerprint"], "firefox");
    EXPECT_EQ(p[2]["ip-stack"], Json::parse(R"({"mode":"gvisor"})"));
    EXPECT_EQ(p[3]["ip-stack"]["mode"], "system");
    EXPECT_EQ(p[4]["ip-stack"]["mode"], "auto");
    EXPECT_EQ(p[5]["ip-version"], "ipv6");
    EXPECT_EQ(p[2]["ip-version"], "ipv4-prefer");
    const auto& override = config["proxy-providers"]["p"]["override"];
    // A provider's nodes are not listed in the config, so the fix-ups reach them through the
    // provider's override.
    EXPECT_EQ(override["override-expr"].size(), 2u);
    EXPECT_EQ(override["ip-version"], "ipv4-prefer");
    // An override that is not a map is left as it stands.
    EXPECT_EQ(config["proxy-providers"]["q"]["override"], 3);
    // Running the fix-ups again adds nothing.
    ensureRealityFingerprint(config);
    pinLegacyIpStack(config);
    EXPECT_EQ(config["proxy-providers"]["p"]["override"]["override-expr"].size(), 2u);
}
