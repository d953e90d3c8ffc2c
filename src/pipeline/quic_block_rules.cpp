/*
 * Works out from a config's rules list whether UDP traffic to port 443 is rejected, and edits that
 * list to suit the chosen mode. Rules are compared in the form normalizedRule gives, then told
 * apart by text patterns as blanket rejects, scoped rejects or rules that might catch the traffic
 * first. applyQuicBlockMode edits the list and returns an effect, which refineQuicEffective can
 * then adjust for the user's own rules. Position in the list counts, because the first matching
 * rule wins.
 */
#include "pipeline/quic_block_rules.h"

#include <QRegularExpression>

namespace kestivo {

using namespace doc;

namespace {

QString q(std::string_view text)
{
    return qs(text);
}

// The two conditions may stand in either order and options may follow the action, but a third
// condition makes the match fail.
const QRegularExpression& blanketRe()
{
    static const QRegularExpression re(QStringLiteral(
        R"(^AND,\(\((?:NETWORK,UDP\),\(DST-PORT,443|DST-PORT,443\),\(NETWORK,UDP)\)\),REJECT(?:-DROP)?(?:,.*)?$)"));
    return re;
}

// Takes at most one option after the action, so a normalised rule may end in ,REJECT or in
// ,REJECT-DROP,NO-RESOLVE.
const QRegularExpression& rejectTailRe()
{
    static const QRegularExpression re(QStringLiteral(R"(,REJECT(?:-DROP)?(?:,[A-Z\-]+)?$)"));
    return re;
}

bool isBlanketNormalized(std::string_view t)
{
    // The prefix test spares rules of other kinds the conversion to QString and the regular
    // expression.
    return t.starts_with("AND,((") && blanketRe().match(q(t)).hasMatch();
}

bool isScopedReject(std::string_view text)
{
    const auto t = normalizedRule(text);
    if (t.find("NETWORK,UDP") == std::string::npos || t.find("DST-PORT,443") == std::string::npos)
        return false;
    if (isBlanketNormalized(t))
        return false;
    // The lookahead refuses longer numbers, lists and ranges: 443 before a bracket passes, while
    // 4430, 443/8443 and 443-500 do not.
    static const QRegularExpression port(QStringLiteral(R"(DST-PORT,443(?![0-9/\-]))"));
    const auto qt = q(t);
    return port.match(qt).hasMatch() && rejectTailRe().match(qt).hasMatch();
}

bool anyScoped(const Json& rules)
{
    for (const auto& rule : rules)
        if (rule.is_string() && isScopedReject(rule.get_ref<const Json::string_t&>()))
            return true;
    return false;
}

} // namespace

std::string normalizedRule(std::string_view rule)
{
    std::string out;
    out.reserve(rule.size());
    // Only the letters a to z are raised and only the space character is dropped, so the bytes of
    // UTF-8 names stay intact.
    for (const char c : rule)
        if (c != ' ')
            out += c >= 'a' && c <= 'z' ? char(c - 32) : c;
    return out;
}

bool isBlanketQuicReject(std::string_view rule)
{
    return isBlanketNormalized(normalizedRule(rule));
}

bool ruleMayMatchUdp443(std::string_view t)
{
    // Negations and alternatives are not evaluated. The answer leans towards true, so that a
    // reject standing after such a rule is not relied on.
    if (t.find("NOT,") != std::string_view::npos || t.find("OR,") != std::string_view::npos)
        return true;
    if (t.find("NETWORK,TCP") != std::string_view::npos)
        return false;
    static const QRegularExpression portRe(QStringLiteral(R"(DST-PORT,([0-9/\-]+))"));
    if (t.find("DST-PORT,") == std::string_view::npos)
        return true;
    auto matches = portRe.globalMatch(q(t));
    // Each port list has to include 443: DST-PORT,80/443 passes and DST-PORT,8443 gives false. A
    // range gives true without a look at its bounds.
    while (matches.hasNext()) {
        const auto list = matches.next().captured(1);
        if (list.contains(QLatin1Char('-')))
            return true;
        if (!list.split(QLatin1Char('/')).contains(QStringLiteral("443")))
            return false;
    }
    return true;
}

bool profileBlocksQuicFirst(const Json* rules)
{
    if (!rules || !rules->is_array())
        return false;
    // The first rule that decides ends the walk. A DST-PORT,80 rule ahead of the blanket reject is
    // passed over, but a DOMAIN rule there names no port and gives false.
    for (const auto& rule : *rules) {
        if (!rule.is_string())
            continue;
        const auto t = normalizedRule(rule.get_ref<const Json::string_t&>());
        if (isBlanketNormalized(t))
            return true;
        if (t.starts_with("MATCH,") || ruleMayMatchUdp443(t))
            return false;
    }
    return false;
}

bool prependQuicReject(Json& config)
{
    auto* rules = childList(config, "rules");
    // A blanket reject further down does not count here, so the list can end up holding two of
    // them.
    if (!rules || profileBlocksQuicFirst(rules))
        return false;
    prependRules(config, { Json(std::string(quicRejectRule)) });
    return true;
}

int stripBlanketQuicReject(Json& config)
{
    auto* rules = childList(config, "rules");
    if (!rules)
        return 0;
    // Scoped rejects and entries that are not strings stay in the list.
    return int(std::erase_if(rules->get_ref<Json::array_t&>(), [](const Json& rule) {
        return rule.is_string() && isBlanketQuicReject(rule.get_ref<const Json::string_t&>());
    }));
}

bool hasScopedQuicReject(const Json& config)
{
    const auto* rules = childList(config, "rules");
    return rules && anyScoped(*rules);
}

QuicEffective applyQuicBlockMode(Json& config, QuicBlockMode mode, const LogFn& log)
{
    switch (mode) {
    case QuicBlockMode::followProfile:
        if (profileBlocksQuicFirst(child(config, "rules")))
            return QuicEffective::blockedByProfile;
        break;
    case QuicBlockMode::block:
        if (profileBlocksQuicFirst(child(config, "rules")))
            return QuicEffective::blockedByProfile;
        // The profile check above has already failed, so false here means there is no rules list
        // to extend.
        if (prependQuicReject(config)) {
            log(QStringLiteral("[rules] 已前置: 屏蔽 QUIC(UDP 443),应用退回 TCP"));
            return QuicEffective::blockedByClient;
        }
        return QuicEffective::notBlocked;
    case QuicBlockMode::allow:
        if (const int n = stripBlanketQuicReject(config); n > 0)
            log(QStringLiteral("[rules] 屏蔽 QUIC 设为不屏蔽:摘掉订阅里 %1 条无条件拦 UDP 443 的规则").arg(n));
        break;
    }
    return hasScopedQuicReject(config) ? QuicEffective::partlyByProfile : QuicEffective::notBlocked;
}

void setKernelQuicBlock(Json& config, QuicBlockMode mode)
{
    // Starts from a copy of the old map so that its other keys survive; a value that is not a map
    // is replaced. followProfile writes false, just as allow does.
    Json experimental = Json::object();
    if (const auto* old = childMap(config, "experimental"))
        experimental = *old;
    experimental["zuvi-block-quic"] = mode == QuicBlockMode::block;
    config["experimental"] = std::move(experimental);
}

QuicEffective refineQuicEffective(QuicEffective effective, const Json& userRules)
{
    Json texts = Json::array();
    for (const auto& rule : userRules)
        if (rule.is_string())
            texts.push_back(rule);
    // A blanket reject among the user's rules decides the result, whatever effect was passed in.
    for (const auto& rule : texts)
        if (isBlanketQuicReject(rule.get_ref<const Json::string_t&>()))
            return QuicEffective::blockedByUserRule;
    switch (effective) {
    case QuicEffective::blockedByClient:
    case QuicEffective::blockedByProfile:
        // PROCESS-NAME,app,Proxy names no port, so it may catch UDP 443 ahead of the reject and
        // gives blockedExceptUserRules. DST-PORT,80,Proxy leaves the effect as it was.
        for (const auto& rule : texts) {
            const auto t = normalizedRule(rule.get_ref<const Json::string_t&>());
            if (!rejectTailRe().match(q(t)).hasMatch() && ruleMayMatchUdp443(t))
                return QuicEffective::blockedExceptUserRules;
        }
        return effective;
    case QuicEffective::notBlocked:
        return anyScoped(texts) ? QuicEffective::partlyByProfile : QuicEffective::notBlocked;
    default:
        return effective;
    }
}

} // namespace kestivo
