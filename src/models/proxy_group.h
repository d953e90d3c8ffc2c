#pragma once

// The parts of a core configuration that the user edits when changing
// routing: proxy groups (under the core's own keys), rule lines with a stable
// id, rule-provider and sub-rule names, and the extract of a profile that the
// override screen offers.

#include "common/record.h"
#include "enum/enums.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestivo {

/// The core's group-type word: "select" -> Selector, "url-test" -> URLTest,
/// "fallback", "load-balance", "relay", "smart". Exact and case-sensitive;
/// throws std::invalid_argument for anything else.
GroupType parseProfileType(const QString& text);
/// The core's word for a group type ("select" for Selector).
QString profileTypeName(GroupType type);

/// Group types under the core's words in a proxy group's JSON.
struct ProfileGroupTypeCodec {
    static Json write(GroupType type) { return Json(profileTypeName(type)); }
    static GroupType read(const Json& j);
};

struct ProxyGroup {
    QString name;
    GroupType type = GroupType::Selector;
    std::optional<QStringList> proxies;
    std::optional<QStringList> use;
    std::optional<int> interval;
    std::optional<bool> lazy;
    std::optional<QString> url;
    std::optional<int> timeout;
    std::optional<int> maxFailedTimes;
    std::optional<QString> filter;
    std::optional<QString> excludeFilter;
    std::optional<QString> excludeType;
    /// Whatever the profile holds (a number, a text, a list).
    std::optional<Json> expectedStatus;
    std::optional<bool> hidden;
    std::optional<QString> icon;
    KESTIVO_RECORD(ProxyGroup, KESTIVO_REQUIRED(name),
                   ::kestivo::record::field<ProfileGroupTypeCodec>("type", "type", &Self::type, true),
                   KESTIVO_FIELD(proxies), KESTIVO_FIELD(use), KESTIVO_FIELD(interval), KESTIVO_FIELD(lazy),
                   KESTIVO_FIELD(url), KESTIVO_FIELD(timeout), KESTIVO_FIELD_AS(maxFailedTimes, "max-failed-times"),
                   KESTIVO_FIELD(filter), KESTIVO_FIELD_AS(excludeFilter, "exclude-filter"),
                   KESTIVO_FIELD_AS(excludeType, "exclude-type"), KESTIVO_FIELD_AS(expectedStatus, "expected-status"),
                   KESTIVO_FIELD(hidden), KESTIVO_FIELD(icon))
};

/// One user rule line with an id that survives edits.
struct Rule {
    QString id;
    QString value;
    KESTIVO_RECORD(Rule, KESTIVO_REQUIRED(id), KESTIVO_REQUIRED(value))

    /// A new rule with a fresh version-4 UUID as its id.
    static Rule fromValue(const QString& value);
};

struct RuleProvider {
    QString name;
    KESTIVO_RECORD(RuleProvider, KESTIVO_REQUIRED(name))
};

struct SubRule {
    QString name;
    KESTIVO_RECORD(SubRule, KESTIVO_REQUIRED(name))
};

/// Every text of the list as a new rule, in order; no list gives none.
QList<Rule> genRule(const std::optional<Json>& rules);
/// One provider per key of the profile's "rule-providers" object, in key order.
QList<RuleProvider> genRuleProviders(const Json& providers);
/// One sub-rule set per key of the profile's "sub-rules" object, in key order.
QList<SubRule> genSubRules(const Json& subRules);

/// What the override screen shows of a profile's core configuration.
struct ClashConfigSnippet {
    QList<ProxyGroup> proxyGroups;
    QList<Rule> rule;
    QList<RuleProvider> ruleProvider;
    QList<SubRule> subRules;
    KESTIVO_VALUE_RECORD(ClashConfigSnippet, KESTIVO_FIELD_AS(proxyGroups, "proxy-groups"),
                         KESTIVO_FIELD_AS(rule, "rules"), KESTIVO_FIELD_AS(ruleProvider, "rule-providers"),
                         KESTIVO_FIELD_AS(subRules, "sub-rules"))

    /// Reads a profile's whole core configuration: "proxy-groups" (objects),
    /// "rules" (texts, each given a new id), "rule-providers" and "sub-rules"
    /// (objects, one entry per key). Throws std::invalid_argument on a value
    /// of the wrong kind or a group that does not read.
    static ClashConfigSnippet fromJson(const Json& profile);
    Json toJson() const { return record::writeRecord(*this); }
};

} // namespace kestivo
