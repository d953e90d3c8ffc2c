/*
 * Covers proxy groups, rule lines and the part of a profile document that holds them. Group types
 * are read from the words of the configuration, and a rule line is split into a ParsedRule whose
 * value() builds a line again, not always the one it came from. ClashConfigSnippet reads groups,
 * rules, providers and sub-rules from a whole document and wraps each rule line in a Rule with a
 * new id. Input of the wrong shape throws std::invalid_argument.
 */
#include "model_fixture.h"
#include "models/parsed_rule.h"
#include "models/proxy_group.h"

#include <gtest/gtest.h>

using namespace kestivo;
using kestivo::test::parse;

TEST(ProxyGroup, CoreTypeWordsAndAbsentFields)
{
    // Read and then expected back unchanged, so unset fields are written as null and not dropped.
    // The status is a list mixing a number and a text, which must keep its form.
    const char* text = R"({"name":"G","type":"select","proxies":["a"],"use":null,"interval":null,"lazy":null,)"
                       R"("url":null,"timeout":null,"max-failed-times":null,"filter":null,"exclude-filter":null,)"
                       R"("exclude-type":null,"expected-status":[200,"204"],"hidden":null,"icon":null})";
    const ProxyGroup group = ProxyGroup::fromJson(parse(text));
    EXPECT_EQ(group.type, GroupType::Selector);
    EXPECT_EQ(group.toJson().dump(), text);

    // The interval is cut to a whole number, 300.9 to 300.
    EXPECT_EQ(ProxyGroup::fromJson(parse(R"({"name":"G","type":"url-test","interval":300.9})")).interval, 300);
    // The type must be the configuration's word: "select" is accepted above, while the
    // enumerator's own name "Selector" is refused. Name and type are required, and list members
    // and numbers are not converted from other JSON types.
    for (const char* bad :
         { R"({"name":"G","type":"Selector"})", R"({"name":"G"})", R"({"type":"select"})",
           R"({"name":"G","type":"select","proxies":[1]})", R"({"name":"G","type":"select","timeout":"5"})" })
        EXPECT_THROW(ProxyGroup::fromJson(parse(bad)), std::invalid_argument) << bad;

    // The stored status is compared by content, whatever its key order.
    ProxyGroup a = group, b = group;
    a.expectedStatus = parse(R"({"x":1,"y":2})");
    b.expectedStatus = parse(R"({"y":2,"x":1})");
    EXPECT_EQ(a, b);
    // Equal groups must hash alike, so the hash must not depend on the key order of the status
    // either.
    EXPECT_EQ(qHash(a, 0), qHash(b, 0));
}

TEST(ParsedRule, TakesLinesApartAndPutsThemTogether)
{
    // One line, the fields it should split into, and the text value() should build from them.
    struct Case {
        QString line;
        RuleAction action;
        std::optional<QString> content, target, provider, subRule;
        bool noResolve, src;
        QString value;
    };
    const std::nullopt_t none = std::nullopt;
    // Commas inside parentheses do not split the content, as the AND line shows. A RULE-SET name
    // goes to provider instead of content, and the last part of a SUB-RULE goes to subRule instead
    // of target. An unknown action word, including a known one in lower case, becomes DOMAIN. A
    // flag can be parsed yet not written: DOMAIN drops no-resolve, while IP-CIDR keeps it. A
    // single remaining part is the target, so "MATCH" gives "MATCH,MATCH".
    const Case cases[] = {
        { "AND,((NETWORK,UDP),(DST-PORT,443)),REJECT", RuleAction::AND, "((NETWORK,UDP),(DST-PORT,443))", "REJECT",
          none, none, false, false, "AND,((NETWORK,UDP),(DST-PORT,443)),REJECT" },
        { "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve", RuleAction::IP_CIDR, "10.0.0.0/8", "DIRECT", none, none, true, false,
          "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve" },
        { "GEOIP,CN,DIRECT,src,no-resolve", RuleAction::GEOIP, "CN", "DIRECT", none, none, true, true,
          "GEOIP,CN,DIRECT,src,no-resolve" },
        { "DOMAIN,a.com,DIRECT,no-resolve", RuleAction::DOMAIN, "a.com", "DIRECT", none, none, true, false,
          "DOMAIN,a.com,DIRECT" },
        { "MATCH,Proxy", RuleAction::MATCH, "", "Proxy", none, none, false, false, "MATCH,Proxy" },
        { "RULE-SET,reject-list,REJECT", RuleAction::RULE_SET, none, "REJECT", "reject-list", none, false, false,
          "RULE-SET,reject-list,REJECT" },
        { "SUB-RULE,(NETWORK,tcp),sub1", RuleAction::SUB_RULE, "(NETWORK,tcp)", none, none, "sub1", false, false,
          "SUB-RULE,(NETWORK,tcp),sub1" },
        { "domain-suffix,a.com,DIRECT", RuleAction::DOMAIN, "a.com", "DIRECT", none, none, false, false,
          "DOMAIN,a.com,DIRECT" },
        { "SRC-IP-CIDR,192.168.1.2/32,DIRECT", RuleAction::SRC_IP_CIDR, "192.168.1.2/32", "DIRECT", none, none, false,
          false, "SRC-IP-CIDR,192.168.1.2/32,DIRECT" },
        // Only a whole flag part is a flag: content that merely contains the letters stays.
        { "DOMAIN-SUFFIX,srcdn.example,DIRECT", RuleAction::DOMAIN_SUFFIX, "srcdn.example", "DIRECT", none, none, false,
          false, "DOMAIN-SUFFIX,srcdn.example,DIRECT" },
        { "PROCESS-PATH,/opt/no-resolver/bin,DIRECT", RuleAction::PROCESS_PATH, "/opt/no-resolver/bin", "DIRECT", none,
          none, false, false, "PROCESS-PATH,/opt/no-resolver/bin,DIRECT" },
        { "IP-CIDR,1.1.1.1/32,DIRECT, no-resolve", RuleAction::IP_CIDR, "1.1.1.1/32", "DIRECT", none, none, true, false,
          "IP-CIDR,1.1.1.1/32,DIRECT,no-resolve" },
        { "src,no-resolve", RuleAction::DOMAIN, none, none, none, none, true, true, "DOMAIN,," },
        { "DIRECT", RuleAction::DOMAIN, "", "DIRECT", none, none, false, false, "DOMAIN,,DIRECT" },
        { "MATCH", RuleAction::MATCH, "", "MATCH", none, none, false, false, "MATCH,MATCH" },
        // A payload is dropped: the core would read it as the target.
        { "MATCH,any,DIRECT", RuleAction::MATCH, "any", "DIRECT", none, none, false, false, "MATCH,DIRECT" },
    };
    for (const auto& c : cases) {
        const ParsedRule rule = ParsedRule::parseString(c.line);
        // Filled by position, with noResolve before src, so the field order of ParsedRule matters
        // here.
        const ParsedRule expected { c.action, c.content, c.target, c.provider, c.subRule, c.noResolve, c.src };
        EXPECT_EQ(rule, expected) << c.line.toStdString();
        // Checked apart from the fields because several inputs are written in a different form,
        // such as "DIRECT" as "DOMAIN,,DIRECT".
        EXPECT_EQ(rule.value(), c.value) << c.line.toStdString();
    }
}

TEST(ClashConfigSnippet, ReadsAProfileDocument)
{
    // Providers and sub-rules are objects keyed by name here, and just those names are kept; the
    // type of a provider and the lines of "s1" are not.
    const Json profile = parse(R"({"proxy-groups":[{"name":"G","type":"relay"}],
                                   "rules":["DOMAIN,a.com,DIRECT","MATCH,G"],
                                   "rule-providers":{"ads":{"type":"http"},"cn":{"type":"file"}},
                                   "sub-rules":{"s1":["MATCH,DIRECT"]}})");
    const auto first = ClashConfigSnippet::fromJson(profile);
    ASSERT_EQ(first.rule.size(), 2);
    EXPECT_EQ(first.rule[1].value, QStringLiteral("MATCH,G"));
    EXPECT_EQ(first.ruleProvider, (QList<RuleProvider> { { "ads" }, { "cn" } }));
    EXPECT_EQ(first.subRules, (QList<SubRule> { { "s1" } }));
    EXPECT_EQ(first.proxyGroups[0].type, GroupType::Relay);
    // The snippet writes providers as a list of named objects, not as the map it read. Feeding
    // that list back would fail, as the check on a provider array below shows.
    EXPECT_EQ(first.toJson()["rule-providers"].dump(), R"([{"name":"ads"},{"name":"cn"}])");

    const auto second = ClashConfigSnippet::fromJson(profile);
    EXPECT_NE(first, second) << "every read gives the rules new ids";
    // Compares the groups separately, because the new rule ids make the two snippets unequal as a
    // whole.
    EXPECT_EQ(second.proxyGroups, first.proxyGroups);

    // Sections that are absent read as empty lists. A section that is present but malformed makes
    // the whole read throw.
    EXPECT_TRUE(ClashConfigSnippet::fromJson(parse(R"({"proxies":[]})")).rule.isEmpty());
    EXPECT_THROW(ClashConfigSnippet::fromJson(parse(R"({"rules":[1]})")), std::invalid_argument);
    EXPECT_THROW(ClashConfigSnippet::fromJson(parse(R"({"rule-providers":["a"]})")), std::invalid_argument);
    EXPECT_THROW(ClashConfigSnippet::fromJson(parse(R"({"proxy-groups":[{"name":"G","type":"x"}]})")),
                 std::invalid_argument);
}

TEST(Rule, FreshIdsAndRequiredKeys)
{
    const Rule a = Rule::fromValue(QStringLiteral("MATCH,DIRECT"));
    EXPECT_EQ(a.id.size(), 36);
    // The same text gives another id, so two identical rules in a list can still be told apart.
    EXPECT_NE(a.id, Rule::fromValue(a.value).id);
    EXPECT_EQ(Rule::fromJson(a.toJson()), a);
    // An id without a value is not enough to make a rule.
    EXPECT_THROW(Rule::fromJson(parse(R"({"id":"x"})")), std::invalid_argument);
}
