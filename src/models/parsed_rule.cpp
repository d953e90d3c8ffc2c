/*
 * Converts between a comma-separated rule line and its editable fields. Both directions choose the
 * same fields by action: RULE-SET uses the provider in place of the content, and SUB-RULE the
 * sub-rule in place of the target.
 */
#include "models/parsed_rule.h"

#include <QStringList>

namespace kestivo {

namespace {

const QString kSrc = QStringLiteral("src");
const QString kNoResolve = QStringLiteral("no-resolve");

bool isFlag(const QString& part, const QString& flag)
{
    return part.trimmed() == flag;
}

} // namespace

ParsedRule ParsedRule::parseString(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    QStringList shortParts;
    ParsedRule rule;
    for (const QString& part : parts) {
        if (isFlag(part, kSrc))
            rule.src = true;
        else if (isFlag(part, kNoResolve))
            rule.noResolve = true;
        else
            shortParts.append(part);
    }
    // Reached only when every part was a flag, as empty text still splits into one empty part.
    if (shortParts.isEmpty())
        return rule;

    rule.ruleAction = ruleActionFromKeyword(shortParts.first()).value_or(RuleAction::DOMAIN);
    if (rule.ruleAction == RuleAction::SUB_RULE)
        rule.subRule = shortParts.last();
    else
        rule.ruleTarget = shortParts.last();

    // Rejoining restores payloads that contain commas: "AND,((DOMAIN,a),(NETWORK,udp)),PROXY"
    // gives "((DOMAIN,a),(NETWORK,udp))". With two parts, as in "MATCH,DIRECT", the middle is
    // empty text.
    const QString middle
        = shortParts.size() > 2 ? shortParts.mid(1, shortParts.size() - 2).join(QLatin1Char(',')) : QString();
    if (rule.ruleAction == RuleAction::RULE_SET)
        rule.ruleProvider = middle;
    else
        rule.content = middle;
    return rule;
}

QString ParsedRule::value() const
{
    QStringList items { ruleKeyword(ruleAction) };
    // MATCH takes no payload: the core reads its second field as the target,
    // so an empty or stray payload would send the rule nowhere.
    if (ruleAction != RuleAction::MATCH)
        items.append((ruleAction == RuleAction::RULE_SET ? ruleProvider : content).value_or(QString()));
    items.append((ruleAction == RuleAction::SUB_RULE ? subRule : ruleTarget).value_or(QString()));
    // Flags set on an action that takes none stay in the record but are not written.
    if (hasParams(ruleAction)) {
        if (src)
            items.append(kSrc);
        if (noResolve)
            items.append(kNoResolve);
    }
    return items.join(QLatin1Char(','));
}

} // namespace kestivo
