/*
 * Evaluates a rule list from top to bottom for one destination, and renders the same list as JSON.
 * Both methods split a rule into fields and upper-case its type in the same way, so a change to
 * the rule layout has to be made in both. No state is kept between calls.
 */
#include "rule_matcher.h"

#include "config_document.h"

namespace kestivo::zuvicore {

namespace {

// Types outside the table are returned unchanged, so the rule listing can still show kinds that
// match() does not evaluate.
QString kindName(const QString& type)
{
    static const QHash<QString, QString> names {
        { QStringLiteral("DOMAIN"), QStringLiteral("Domain") },
        { QStringLiteral("DOMAIN-SUFFIX"), QStringLiteral("DomainSuffix") },
        { QStringLiteral("DOMAIN-KEYWORD"), QStringLiteral("DomainKeyword") },
        { QStringLiteral("IP-CIDR"), QStringLiteral("IPCIDR") },
        { QStringLiteral("IP-CIDR6"), QStringLiteral("IPCIDR") },
        { QStringLiteral("DST-PORT"), QStringLiteral("DstPort") },
        { QStringLiteral("MATCH"), QStringLiteral("Match") },
        { QStringLiteral("FINAL"), QStringLiteral("Match") },
    };
    return names.value(type, type);
}

bool portMatches(const QString& payload, quint16 port)
{
    // The payload is a list of ports and ranges: for "80/443/8000-9000", port 8443 matches through
    // the third part. A single port serves as both ends of its range. A part that is not a number,
    // or lacks its upper end as in "100-", is skipped without failing the others.
    for (const QString& part : payload.split(QLatin1Char('/'))) {
        const QStringList range = part.split(QLatin1Char('-'));
        bool okLow = false;
        bool okHigh = false;
        const int low = range.value(0).toInt(&okLow);
        const int high = range.size() > 1 ? range.value(1).toInt(&okHigh) : low;
        if (okLow && (range.size() == 1 || okHigh) && port >= low && port <= high)
            return true;
    }
    return false;
}

} // namespace

RuleMatch RuleMatcher::match(const Json& rules, const QString& host, const QHostAddress& address, quint16 port)
{
    const QString lowerHost = host.toLower();
    for (const Json& rule : rules.is_array() ? rules : Json::array()) {
        const QStringList fields = ConfigDocument::splitRule(textOf(rule));
        const QString type = fields.value(0).toUpper();
        // These rules have no payload, so the target is field 1 instead of field 2. They accept
        // every destination, and rules after them are not reached.
        if (type == QLatin1String("MATCH") || type == QLatin1String("FINAL"))
            return { kindName(type), {}, fields.value(1) };
        const QString payload = fields.value(1);
        const QString lowerPayload = payload.toLower();
        // An unknown type leaves this false and the search moves on. Address rules are also passed
        // over when the destination has no address.
        bool matched = false;
        // For suffixes, the added dot makes the match end at a label boundary: "lab.test" covers
        // "lab.test" and "a.lab.test" but not "mylab.test".
        if (type == QLatin1String("DOMAIN"))
            matched = lowerHost == lowerPayload;
        else if (type == QLatin1String("DOMAIN-SUFFIX"))
            matched = lowerHost == lowerPayload || lowerHost.endsWith(QLatin1Char('.') + lowerPayload);
        else if (type == QLatin1String("DOMAIN-KEYWORD"))
            matched = lowerHost.contains(lowerPayload);
        else if (type == QLatin1String("IP-CIDR") || type == QLatin1String("IP-CIDR6"))
            matched = !address.isNull() && address.isInSubnet(QHostAddress::parseSubnet(payload));
        else if (type == QLatin1String("DST-PORT"))
            matched = portMatches(payload, port);
        // The payload is reported as written, not in the lower-case form used for comparing.
        if (matched)
            return { kindName(type), payload, fields.value(2) };
    }
    return { QString(), QString(), QStringLiteral("DIRECT") };
}

Json RuleMatcher::rulesJson(const Json& rules)
{
    Json list = Json::array();
    int index = 0;
    for (const Json& rule : rules.is_array() ? rules : Json::array()) {
        const QStringList fields = ConfigDocument::splitRule(textOf(rule));
        const QString type = fields.value(0).toUpper();
        const bool isMatch = type == QLatin1String("MATCH") || type == QLatin1String("FINAL");
        // The index counts every entry, so it equals the rule's position in the list.
        list.push_back({ { "index", index++ },
                         { "type", toStd(kindName(type)) },
                         { "payload", toStd(isMatch ? QString() : fields.value(1)) },
                         { "proxy", toStd(fields.value(isMatch ? 1 : 2)) },
                         { "size", -1 } });
    }
    return Json { { "rules", list } };
}

} // namespace kestivo::zuvicore
