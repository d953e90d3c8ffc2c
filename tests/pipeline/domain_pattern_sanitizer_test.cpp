/*
 * Checks how domain patterns are judged one by one and then cleaned out of a whole configuration.
 * domainPatternProblem returns the reason a pattern is refused, or nullopt if it is accepted;
 * sanitizeDomainPatterns edits the DNS and sniffer sections in place, logs what it skipped and
 * returns how many patterns it removed.
 */
#include "pipeline/domain_pattern_sanitizer.h"

#include "clash_fixture.h"

#include <gtest/gtest.h>

using namespace kestivo;
using kestivo::test::LogLines;
using kestivo::test::yaml;

TEST(DomainPatternProblem, JudgesEachPattern)
{
    // Segments are counted from 1, so a..com fails on the second. An empty first segment is
    // accepted, as in .a.com.
    const std::vector<std::pair<const char*, std::optional<QString>>> cases {
        { "", QStringLiteral("空") },
        { "a.com.", QStringLiteral("结尾多了一个点") },
        { " a.com", QStringLiteral("首尾有空白") },
        { "a..com", QStringLiteral("第 2 段是空的") },
        { ".a.com", std::nullopt },
        { "+.a.com", std::nullopt },
        { "+", QStringLiteral("\"+\" 后面要有域名") },
        { "a+.com", QStringLiteral("\"+\" 必须独占一段") },
        { "a.+.com", QStringLiteral("\"+\" 只能在最前面") },
        { "*.a.*", std::nullopt },
        { "a*.com", QStringLiteral("\"*\" 必须独占一段") },
    };
    for (const auto& [pattern, problem] : cases)
        EXPECT_EQ(domainPatternProblem(pattern), problem) << pattern;
}

TEST(DomainPatternSanitizer, CleansListsAndPolicyKeys)
{
    Json config = yaml(R"(
dns:
  fake-ip-filter: [ok.com, 'bad.com.', 'GEOSITE:x..', 'rule-set:y.', 7]
  fallback-filter: {domain: ['+']}
  nameserver-policy:
    'good.com,bad..com': 'https://a/dns-query'
    'bad.com.': 'https://b/dns-query'
    'geosite:cn.': 'https://c/dns-query'
    'last.com': 'https://d/dns-query'
sniffer:
  skip-domain: [' x.com']
)");
    LogLines log;
    // The five are 'bad.com.' in the filter, '+', 'bad..com', the policy key 'bad.com.' and '
    // x.com'.
    EXPECT_EQ(sanitizeDomainPatterns(config, log.fn()), 5);
    // Entries with a geosite or rule-set prefix, and the number 7, are not judged as domains.
    EXPECT_EQ(config["dns"]["fake-ip-filter"], Json::parse(R"(["ok.com","GEOSITE:x..","rule-set:y.",7])"));
    EXPECT_EQ(config["dns"]["fallback-filter"]["domain"], Json::array());
    // A key listing several patterns keeps its good ones. The shortened key is inserted anew,
    // which moves good.com behind last.com.
    EXPECT_EQ(
        config["dns"]["nameserver-policy"].dump(),
        R"({"geosite:cn.":"https://c/dns-query","last.com":"https://d/dns-query","good.com":"https://a/dns-query"})");
    EXPECT_EQ(config["sniffer"]["skip-domain"], Json::array());
    EXPECT_TRUE(log.contains(
        QStringLiteral("[domain_pattern] dns.fake-ip-filter 里有一条内核不认的域名写法(结尾多了一个点),已跳过")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("[domain_pattern] dns.nameserver-policy 里有 1 个内核不认的域名写法,已跳过")));

    // In rule mode the entries are not plain domain patterns, so even 'bad.' stays. The mode is
    // matched in capitals too.
    Json ruleMode = yaml("dns: {fake-ip-filter-mode: RULE, fake-ip-filter: ['bad.']}");
    EXPECT_EQ(sanitizeDomainPatterns(ruleMode, log.fn()), 0);
}
