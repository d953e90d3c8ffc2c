/*
 * Derives name lists, rule keywords and the next mode from the enum declarations, so the order and
 * spelling of the members there decide the results here.
 */
#include "enum/enums.h"

namespace kestivo {

QStringList groupTypeValueList()
{
    QStringList names;
    for (auto type : enumValues<GroupType>()) {
        // Keeps what follows the last dot; without a dot lastIndexOf gives -1 and the whole text
        // is kept.
        const auto text = enumText(type);
        names.append(text.mid(text.lastIndexOf(QLatin1Char('.')) + 1));
    }
    return names;
}

bool isComputedSelected(GroupType type)
{
    return type == GroupType::URLTest || type == GroupType::Fallback || type == GroupType::Smart;
}

bool hasParams(RuleAction action)
{
    switch (action) {
    case RuleAction::GEOIP:
    case RuleAction::IP_ASN:
    case RuleAction::SRC_IP_ASN:
    case RuleAction::IP_CIDR:
    case RuleAction::IP_CIDR6:
    case RuleAction::IP_SUFFIX:
    case RuleAction::RULE_SET:
        return true;
    default:
        return false;
    }
}

QString ruleKeyword(RuleAction action)
{
    return enumName(action).replace(QLatin1Char('_'), QLatin1Char('-'));
}

std::optional<RuleAction> ruleActionFromKeyword(const QString& keyword)
{
    for (auto action : enumValues<RuleAction>()) {
        // The comparison is case-sensitive: "DOMAIN-SUFFIX" matches, "domain-suffix" gives none.
        if (ruleKeyword(action) == keyword)
            return action;
    }
    return std::nullopt;
}

Mode nextMode(Mode mode)
{
    const auto modes = enumValues<Mode>();
    // direct has index 2, so (2 + 1) % 3 wraps to 0, which is rule.
    return modes[(enumIndex(mode) + 1) % modes.size()];
}

} // namespace kestivo
