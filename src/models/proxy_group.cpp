/*
 * Reads the routing parts of a core configuration into typed records and translates group types to
 * and from the core's words. ClashConfigSnippet::fromJson is the way in: it fetches four members
 * of the document and hands each to its own reader. A missing member travels as null and ends as
 * an empty list, while a value of the wrong kind goes to record::fail.
 */
#include "models/proxy_group.h"

#include "common/utils.h"

namespace kestivo {

namespace {

// Both directions use the position in this list as the enum value: "fallback" stands at index 2
// and so reads as the enumerator with value 2. A new group type needs its word at the matching
// place.
const QStringList& profileTypeNames()
{
    // In GroupType's declaration order.
    static const QStringList names { QStringLiteral("select"),   QStringLiteral("url-test"),
                                     QStringLiteral("fallback"), QStringLiteral("load-balance"),
                                     QStringLiteral("relay"),    QStringLiteral("smart") };
    return names;
}

// Uses the keys alone and ignores what they map to. T has to be constructible from one name.
template <typename T> QList<T> namedByKeys(const Json& object, const char* key)
{
    QList<T> out;
    if (object.is_null())
        return out;
    if (!object.is_object())
        record::fail(std::string(key) + ": expected an object, got " + record::typeOfJson(object).toStdString());
    for (auto it = object.begin(); it != object.end(); ++it)
        out.append(T { QString::fromStdString(it.key()) });
    return out;
}

} // namespace

GroupType parseProfileType(const QString& text)
{
    const auto index = profileTypeNames().indexOf(text);
    if (index < 0)
        record::fail("unknown group type \"" + text.toStdString()
                     + "\"; supported: select, url-test, fallback, load-balance, relay, smart");
    return static_cast<GroupType>(index);
}

QString profileTypeName(GroupType type)
{
    // value() gives an empty text for an index outside the list instead of failing.
    return profileTypeNames().value(enumIndex(type));
}

GroupType ProfileGroupTypeCodec::read(const Json& j)
{
    if (!j.is_string())
        record::fail("expected a text, got " + record::typeOfJson(j).toStdString());
    return parseProfileType(j.get<QString>());
}

Rule Rule::fromValue(const QString& value)
{
    // The id does not depend on the text, so two identical rule lines remain two distinct rules.
    return Rule { utils().uuidV4(), value };
}

QList<Rule> genRule(const std::optional<Json>& rules)
{
    QList<Rule> out;
    if (!rules || rules->is_null())
        return out;
    for (const QString& text : record::fromJsonValue<QStringList>(*rules))
        out.append(Rule::fromValue(text));
    return out;
}

QList<RuleProvider> genRuleProviders(const Json& providers)
{
    return namedByKeys<RuleProvider>(providers, "rule-providers");
}

QList<SubRule> genSubRules(const Json& subRules)
{
    return namedByKeys<SubRule>(subRules, "sub-rules");
}

ClashConfigSnippet ClashConfigSnippet::fromJson(const Json& profile)
{
    if (!profile.is_object())
        record::fail("ClashConfigSnippet: expected an object, got " + record::typeOfJson(profile).toStdString());
    // Returns a null Json for an absent key, so an absent member and an explicit null take the
    // same path.
    auto member = [&](const char* key) {
        const auto it = profile.find(key);
        return it == profile.end() ? Json() : *it;
    };
    ClashConfigSnippet snippet;
    const Json groups = member("proxy-groups");
    if (!groups.is_null())
        snippet.proxyGroups = record::fromJsonValue<QList<ProxyGroup>>(groups);
    snippet.rule = genRule(member("rules"));
    snippet.ruleProvider = genRuleProviders(member("rule-providers"));
    snippet.subRules = genSubRules(member("sub-rules"));
    return snippet;
}

} // namespace kestivo
