/*
 * Checks how extra rules get into a parsed Clash config and how the bootstrap config is told apart
 * from a real profile. Custom and per-app rules are checked against the names the config defines,
 * and those that pass go in ahead of its existing rules. Panel rules are built from URLs and tied
 * to one process name. Most tests parse a little YAML, run one function, then compare the
 * resulting rules and the lines LogLines caught.
 */
#include "pipeline/clash_setup_pipeline.h"
#include "pipeline/custom_rules.h"
#include "pipeline/routing_rules.h"

#include "clash_fixture.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;

TEST(CustomRules, ProblemOfEachRule)
{
    // These are the only names the cases may refer to: node HK, group Proxy, rule set ads and
    // sub-rule inner. A target, rule set or sub-rule outside them has to be reported as missing.
    const auto context = RuleContext::of(yaml(R"(
proxies: [{name: HK}]
proxy-groups: [{name: Proxy}]
rule-providers: {ads: {}}
sub-rules: {inner: []}
)"));
    // The second value is the exact message expected, or nullopt for a rule that passes. Target
    // names are case-sensitive, so Proxy passes and proxy fails, while the NETWORK value UDP
    // passes in capitals. A /33 fails because an IPv4 prefix ends at 32. Logical rules are checked
    // inside their brackets too, which is how the unknown set "nope" is found within an AND.
    const std::vector<std::pair<const char*, std::optional<QString>>> cases {
        { "   ", QStringLiteral("空规则") },
        { "MATCH", QStringLiteral("缺少目标") },
        { "MATCH,Proxy", std::nullopt },
        { "MATCH,proxy", QStringLiteral("目标 \"proxy\" 在当前配置里不存在") },
        { "DOMAIN,a.com", QStringLiteral("缺少目标") },
        { "IP-CIDR,1.2.3.0/33,HK", QStringLiteral("IP 段前缀长度不对") },
        { "IP-CIDR6,2001:db8::/64,HK", std::nullopt },
        { "IP-CIDR,1.2.x.4/24,HK", QStringLiteral("IP 段格式不对") },
        { "DST-PORT,80/443/1000-2000,HK", std::nullopt },
        { "DST-PORT,1000-,HK", QStringLiteral("端口格式不对") },
        { "DST-PORT,//,HK", QStringLiteral("端口格式不对") },
        { "NETWORK,UDP,HK", std::nullopt },
        { "NETWORK,icmp,HK", QStringLiteral("NETWORK 只能是 tcp / udp") },
        { "UID,1000,HK", QStringLiteral("本平台不支持 UID 规则") },
        { "DOMAIN-REGEX,(?i)^(?>ab)c$,HK", std::nullopt },
        { "DOMAIN-REGEX,^[a-z,HK", QStringLiteral("正则写法不对") },
        { "RULE-SET,missing,HK", QStringLiteral("规则集 \"missing\" 不存在") },
        { "AND,DOMAIN,a.com,HK", QStringLiteral("逻辑规则内容必须用括号包起来") },
        { "SUB-RULE,DOMAIN,a.com", std::nullopt },
        { "NOT,((DOMAIN,a.com),(DOMAIN,b.com)),HK", QStringLiteral("NOT 里只能有一条子规则") },
        { "NOT,((AND,((DOMAIN,a.com),(NETWORK,tcp)))),HK", std::nullopt },
        { "AND,((DOMAIN,a.com),(NETWORK,tcp)),HK,extra", QStringLiteral("逻辑规则的目标后面不能再有内容(\"extra\")") },
        { "AND,((RULE-SET,nope),(NETWORK,tcp)),HK", QStringLiteral("规则集 \"nope\" 不存在") },
        { "AND,((DOMAIN,a.com),(NETWORK,tcp),HK", QStringLiteral("括号不配平") },
        { "SUB-RULE,(NETWORK,tcp),inner", std::nullopt },
        { "SUB-RULE,(NETWORK,tcp),outer", QStringLiteral("子规则 \"outer\" 不存在") },
    };
    for (const auto& [rule, problem] : cases)
        EXPECT_EQ(customRuleProblem(QString::fromUtf8(rule), context), problem) << rule;
}

TEST(CustomRules, InjectsPassingRulesUnchangedInFront)
{
    // The config starts with no rules key, so the injection has to create the list itself.
    Json config = yaml("proxies: [{name: HK}]");
    LogLines log;
    // The first rule is valid despite its outer spaces and goes in with them still there. The
    // second names XX, which is not in the config, so it is dropped and logged: one bad rule makes
    // the kernel refuse the whole config.
    injectCustomRules(config, { QStringLiteral(" DOMAIN,a.com,HK "), QStringLiteral("DOMAIN,b.com,XX") }, log.fn());
    EXPECT_EQ(config["rules"], Json::parse(R"([" DOMAIN,a.com,HK "])"));
    EXPECT_EQ(log.lines,
              QStringList { QStringLiteral("[rules] 自定义规则: 丢掉 \"DOMAIN,b.com,XX\" —— 目标 \"XX\" "
                                           "在当前配置里不存在(坏规则会让内核整份配置失败)") });
}

TEST(AppRoutingRules, SortedFilteredAndLogged)
{
    Json config = yaml("proxy-groups: [{name: Proxy}]\nrules: ['MATCH,Proxy']");
    // The entries go in with zoom before app, yet app comes first in the result, so the order
    // comes from the injection and not from the map.
    OrderedMap<QString, QString> rules;
    rules.insert(QStringLiteral("zoom"), QStringLiteral("Proxy"));
    rules.insert(QStringLiteral("app"), QStringLiteral("REJECT-DROP"));
    rules.insert(QStringLiteral("gone"), QStringLiteral("OldGroup"));
    // The comma would split the process name into two rule fields, so this entry is dropped. The
    // next one is dropped for the space in front of its target.
    rules.insert(QStringLiteral("a,b"), QStringLiteral("DIRECT"));
    rules.insert(QStringLiteral("pad"), QStringLiteral(" GLOBAL"));
    LogLines log;
    injectAppRoutingRules(config, rules, log.fn());
    EXPECT_EQ(config["rules"],
              Json::parse(R"(["PROCESS-NAME,app,REJECT-DROP","PROCESS-NAME,zoom,Proxy","MATCH,Proxy"])"));
    // Three entries are dropped but only "gone" gets a line of its own; the other line is the
    // total. The entries "a,b" and "pad" go without a message.
    EXPECT_EQ(log.lines.size(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("[rules] 按应用分流: 丢掉 \"gone\" —— 目标 \"OldGroup\"")));
    EXPECT_TRUE(log.contains(QStringLiteral("[rules] 按应用分流: 前置 2 条")));
}

TEST(PanelDirectRules, OneRulePerValidHost)
{
    // Eight URLs give three rules. The first two are the same host once case, port and path are
    // ignored. The address without a scheme, the octet 256, the leading zero in 010 and the
    // underscore each rule a host out.
    const QStringList urls {
        QStringLiteral("https://Panel.Example.com/a"), QStringLiteral("https://panel.example.com:8443/b"),
        QStringLiteral("panel-without-scheme.com"),    QStringLiteral("http://10.0.0.1/"),
        QStringLiteral("http://10.0.0.256/"),          QStringLiteral("http://010.0.0.1/"),
        QStringLiteral("http://[2001:db8::1]/"),       QStringLiteral("http://under_score.com/")
    };
    const auto rules = buildPanelDirectRules(urls, QStringLiteral("zuvi"));
    // Each rule joins the host to the process name, so other programs reaching the same host still
    // follow the profile. Addresses become /32 or /128 ranges, with no-resolve so that matching
    // them triggers no DNS lookup.
    EXPECT_EQ(rules,
              (std::vector<std::string> { "AND,((PROCESS-NAME,zuvi),(DOMAIN,panel.example.com)),DIRECT",
                                          "AND,((PROCESS-NAME,zuvi),(IP-CIDR,10.0.0.1/32,no-resolve)),DIRECT",
                                          "AND,((PROCESS-NAME,zuvi),(IP-CIDR6,2001:db8::1/128,no-resolve)),"
                                          "DIRECT" }));
    // Brackets in the process name would upset the nesting of the AND rule, and with no name there
    // is nothing to tie the rule to, so both give an empty list.
    EXPECT_TRUE(buildPanelDirectRules(urls, QStringLiteral("zu(vi)")).empty());
    EXPECT_TRUE(buildPanelDirectRules(urls, std::nullopt).empty());

    // Without an API proxy nothing goes in and nothing is logged.
    FakeBoardConfig board;
    board.initialized = true;
    board.panelUrls = urls;
    Json config = Json::object();
    LogLines log;
    injectPanelDirectRules(config, board, log.fn());
    EXPECT_FALSE(config.contains("rules"));
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST(BootstrapConfig, OnlyWithAFallbackNode)
{
    PipelineHarness h;
    EXPECT_EQ(await(h.pipeline().bootstrapConfig({})), std::nullopt);
    // An initialized board is still not enough without a fallback node to build the config around.
    h.board->initialized = true;
    EXPECT_EQ(await(h.pipeline().bootstrapConfig({})), std::nullopt);

    const Json skeleton = ClashSetupPipeline::bootstrapSkeleton(QString());
    Json keys = Json::array();
    // Keys are collected in iteration order and compared as an array, so the test fixes their
    // order as well as their names.
    for (const auto& [key, value] : skeleton.items())
        keys.push_back(key);
    EXPECT_EQ(keys, Json::parse(R"(["mode","allow-lan","ipv6","log-level","find-process-mode",
                                    "external-controller","external-ui","profile","dns","proxies"])"));

    // A config counts as bootstrap only if the fallback node is its sole proxy and it has no proxy
    // providers. A second node or a provider makes it an ordinary profile.
    EXPECT_FALSE(ClashSetupPipeline::isBootstrapConfig(yaml("proxies: []")));
    EXPECT_TRUE(ClashSetupPipeline::isBootstrapConfig(yaml("proxies: [{name: __zuvi_api_fallback__}]")));
    EXPECT_FALSE(ClashSetupPipeline::isBootstrapConfig(yaml("proxies: [{name: __zuvi_api_fallback__}, {name: A}]")));
    EXPECT_FALSE(ClashSetupPipeline::isBootstrapConfig(
        yaml("proxies: [{name: __zuvi_api_fallback__}]\nproxy-providers: {p: {}}")));
}
