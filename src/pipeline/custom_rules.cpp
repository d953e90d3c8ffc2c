/*
 * Checks user-written routing rules against a configuration and puts the ones that pass into it.
 * RuleContext::of gathers the names a rule may refer to, and customRuleProblem returns the reason
 * a rule is bad, or nothing when it passes. Logical rules go through logicalOutcome, which checks
 * the conditions inside the parentheses; payloadProblem judges single payloads for both kinds.
 * injectCustomRules ties these together, so the configuration must already hold its groups, rule
 * providers and sub-rules when it is called.
 */
#include "pipeline/custom_rules.h"

#include "pipeline/routing_rules.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace kestivo {

using namespace doc;

namespace {

const QString missingTarget = QStringLiteral("缺少目标");

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Accepts numbers and ranges separated by slashes or commas, with optional brackets:
// 80/443,[8000-9000] gives three pieces. Empty pieces are skipped, but at least one real piece is
// needed, so a lone comma fails.
bool rangesOk(const QString& text)
{
    static const QRegularExpression edges(QStringLiteral(R"(^[\[\s]+|[\]\s]+$)"));
    static const QRegularExpression separators(QStringLiteral("[/,]"));
    bool any = false;
    for (auto piece : text.split(separators)) {
        piece.remove(edges);
        if (piece.isEmpty())
            continue;
        any = true;
        const auto bounds = piece.split(QLatin1Char('-'));
        if (bounds.size() > 2)
            return false;
        // A leading or trailing dash leaves an empty bound, which does not convert, so -80 and 80-
        // fail. The plus sign needs its own test because toLongLong accepts it.
        for (const auto& bound : bounds) {
            bool ok = false;
            const auto value = bound.toLongLong(&ok);
            if (!ok || value < 0 || bound.startsWith(QLatin1Char('+')) || bound.startsWith(QLatin1Char('-')))
                return false;
        }
    }
    return any;
}

bool isIpv4(const QString& text)
{
    const auto parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const auto& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok);
        // toInt alone would take a sign or surrounding spaces; the first character must be a
        // digit, and three characters at most are allowed.
        if (!ok || part.isEmpty() || part.size() > 3 || value < 0 || value > 255 || !part.front().isDigit())
            return false;
    }
    return true;
}

bool isIpv6(const QString& text)
{
    QHostAddress address;
    // QHostAddress reads IPv4 forms too, so the colon and the protocol are both checked.
    return text.contains(QLatin1Char(':')) && address.setAddress(text)
        && address.protocol() == QAbstractSocket::IPv6Protocol;
}

// Returns the message for a bad payload, or nothing. Types with no branch here pass with any
// payload.
std::optional<QString> payloadProblem(const QString& type, QString payload)
{
    payload = payload.trimmed();
    if (type == QLatin1String("IP-CIDR") || type == QLatin1String("IP-CIDR6") || type == QLatin1String("SRC-IP-CIDR")) {
        const auto slash = payload.indexOf(QLatin1Char('/'));
        const auto address = slash < 0 ? payload : payload.left(slash);
        // The address decides the family, not the rule type, and with it the prefix limit: /33 is
        // refused after an IPv4 address and accepted after an IPv6 one. A missing prefix is fine,
        // an empty one after the slash is not.
        const bool v4 = isIpv4(address);
        if (!v4 && !isIpv6(address))
            return QStringLiteral("IP 段格式不对");
        if (slash >= 0) {
            const auto prefixText = payload.mid(slash + 1);
            bool ok = false;
            const int prefix = prefixText.toInt(&ok);
            if (!ok || prefixText.startsWith(QLatin1Char('+')) || prefix < 0 || prefix > (v4 ? 32 : 128))
                return QStringLiteral("IP 段前缀长度不对");
        }
        return std::nullopt;
    }
    if (type == QLatin1String("DST-PORT") || type == QLatin1String("SRC-PORT") || type == QLatin1String("IN-PORT"))
        return rangesOk(payload) ? std::nullopt : std::optional<QString>(QStringLiteral("端口格式不对"));
    if (type == QLatin1String("DSCP"))
        return rangesOk(payload) ? std::nullopt : std::optional<QString>(QStringLiteral("DSCP 格式不对"));
    if (type == QLatin1String("NETWORK")) {
        const auto l = payload.toLower();
        if (l != QLatin1String("tcp") && l != QLatin1String("udp"))
            return QStringLiteral("NETWORK 只能是 tcp / udp");
        return std::nullopt;
    }
    if (type == QLatin1String("UID"))
        return QStringLiteral("本平台不支持 UID 规则");
    if (type == QLatin1String("DOMAIN-REGEX") || type == QLatin1String("PROCESS-NAME-REGEX")
        || type == QLatin1String("PROCESS-PATH-REGEX")) {
        // The translated pattern serves this check alone; the rule keeps the pattern as the user
        // wrote it.
        if (!QRegularExpression(netRegexToLocal(payload)).isValid())
            return QStringLiteral("正则写法不对");
    }
    return std::nullopt;
}

// Counts parentheses opened at depth zero: (A,x),(B,y) gives 2, and ((A,x),(B,y)) gives 1.
int topLevelGroups(const QString& text)
{
    int depth = 0;
    int groups = 0;
    for (const auto c : text) {
        if (c == QLatin1Char('(')) {
            if (depth == 0)
                ++groups;
            ++depth;
        } else if (c == QLatin1Char(')')) {
            --depth;
        }
    }
    return groups;
}

bool has(const NameSet& set, const QString& name)
{
    return set.contains(name.toStdString());
}

/// The verdict on a logical rule: final (passes or fails here), or go on to
/// the routing-target check with the target read.
struct LogicalOutcome {
    // When false, the target has been read and customRuleProblem still has to look it up.
    bool final = true;
    std::optional<QString> problem;
};

LogicalOutcome fail(const QString& problem)
{
    return { true, problem };
}

LogicalOutcome logicalOutcome(const QString& type, const QString& rule, const RuleContext& context, QString& target)
{
    // The caller has made sure that the rule has a comma; all after the first one is the body.
    auto body = rule.mid(rule.indexOf(QLatin1Char(',')) + 1);
    qsizetype start = 0;
    while (start < body.size() && body[start].isSpace())
        ++start;
    body = body.mid(start);
    if (!body.startsWith(QLatin1Char('('))) {
        if (type == QLatin1String("SUB-RULE"))
            return { true, std::nullopt };
        return fail(QStringLiteral("逻辑规则内容必须用括号包起来"));
    }
    // Finds the parenthesis that closes the first one. In ((DOMAIN,a)),T the depth is 2 at index
    // 10 and 1 at index 11, so close is 11, inner becomes (DOMAIN,a) and the rest is ,T.
    qsizetype close = -1;
    int depth = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (body[i] == QLatin1Char('(')) {
            ++depth;
        } else if (body[i] == QLatin1Char(')')) {
            if (depth == 1) {
                close = i;
                break;
            }
            --depth;
        }
    }
    if (close < 0)
        return fail(QStringLiteral("括号不配平"));
    const auto inner = body.mid(1, close - 1);
    if (type == QLatin1String("NOT") && topLevelGroups(inner) != 1)
        return fail(QStringLiteral("NOT 里只能有一条子规则"));
    // The payload may hold no parentheses, so this finds the innermost conditions at any depth and
    // passes over the AND or OR around them.
    static const QRegularExpression condition(QStringLiteral(R"(\(([A-Za-z0-9-]+),([^()]*)\))"));
    auto matches = condition.globalMatch(inner);
    while (matches.hasNext()) {
        const auto match = matches.next();
        const auto t = match.captured(1).toUpper();
        // Options after the payload, such as no-resolve, are cut off before the check.
        const auto p = match.captured(2).split(QLatin1Char(',')).first();
        if (t == QLatin1String("RULE-SET") && !has(context.ruleSets, p.trimmed()))
            return fail(QStringLiteral("规则集 %1 不存在").arg(quoted(p.trimmed())));
        if (auto problem = payloadProblem(t, p))
            return fail(*problem);
    }
    const auto after = body.mid(close + 1);
    if (!after.startsWith(QLatin1Char(',')))
        return fail(missingTarget);
    const auto fields = after.mid(1).split(QLatin1Char(','));
    if (fields.size() > 1)
        return fail(
            QStringLiteral("逻辑规则的目标后面不能再有内容(%1)").arg(quoted(fields.mid(1).join(QLatin1Char(',')))));
    target = fields.first().trimmed();
    if (target.isEmpty())
        return fail(missingTarget);
    // A SUB-RULE points to a named rule list instead of a proxy or group, so it is settled here
    // and never reaches the routing-target check.
    if (type == QLatin1String("SUB-RULE")) {
        if (has(context.subRules, target))
            return { true, std::nullopt };
        return fail(QStringLiteral("子规则 %1 不存在").arg(quoted(target)));
    }
    return { false, std::nullopt };
}

} // namespace

RuleContext RuleContext::of(const Json& config)
{
    RuleContext context;
    for (auto& target : collectRoutingTargets(config))
        context.routingTargets.insert(std::move(target));
    // One loop reads both maps; the key decides which set receives the names.
    for (const char* key : { "rule-providers", "sub-rules" })
        if (const auto* map = child(config, key); map && map->is_object())
            for (const auto& [name, value] : map->get_ref<const Json::object_t&>())
                (std::string_view(key) == "rule-providers" ? context.ruleSets : context.subRules).insert(name);
    return context;
}

std::optional<QString> customRuleProblem(const QString& rule, const RuleContext& context)
{
    const auto text = rule.trimmed();
    if (text.isEmpty())
        return QStringLiteral("空规则");
    const auto comma = text.indexOf(QLatin1Char(','));
    // Covers both a rule without a comma and one that starts with it, which has no type.
    if (comma <= 0)
        return missingTarget;
    const auto type = text.left(comma).trimmed().toUpper();
    QString target;
    if (type == QLatin1String("AND") || type == QLatin1String("OR") || type == QLatin1String("NOT")
        || type == QLatin1String("SUB-RULE")) {
        const auto outcome = logicalOutcome(type, text, context, target);
        if (outcome.final)
            return outcome.problem;
    } else {
        const auto fields = text.split(QLatin1Char(','));
        const bool match = type == QLatin1String("MATCH");
        // MATCH,target has no payload and needs two fields, while TYPE,payload,target needs three.
        // Fields after the target are not checked.
        if (fields.size() < (match ? 2 : 3))
            return missingTarget;
        target = fields[match ? 1 : 2].trimmed();
        if (target.isEmpty())
            return missingTarget;
        if (type == QLatin1String("RULE-SET") && !has(context.ruleSets, fields[1].trimmed()))
            return QStringLiteral("规则集 %1 不存在").arg(quoted(fields[1].trimmed()));
        if (!match)
            if (auto problem = payloadProblem(type, fields[1]))
                return problem;
    }
    if (!has(context.routingTargets, target))
        return QStringLiteral("目标 %1 在当前配置里不存在").arg(quoted(target));
    return std::nullopt;
}

// Keeps the order of the rules that pass, and reports each dropped one to onDrop with its reason.
QStringList sanitizeCustomRules(const QStringList& rules, const RuleContext& context,
                                const std::function<void(const QString&, const QString&)>& onDrop)
{
    QStringList passed;
    for (const auto& rule : rules) {
        if (const auto problem = customRuleProblem(rule, context))
            onDrop(rule, *problem);
        else
            passed << rule;
    }
    return passed;
}

void injectCustomRules(Json& config, const QStringList& rules, const LogFn& log)
{
    if (rules.isEmpty())
        return;
    // The context is built from this configuration, so a rule passes only if its names exist in
    // it. One bad rule is dropped and logged without holding back the rest.
    const auto passed = sanitizeCustomRules(
        rules, RuleContext::of(config), [&](const QString& rule, const QString& problem) {
            log(QStringLiteral("[rules] 自定义规则: 丢掉 \"%1\" —— %2(坏规则会让内核整份配置失败)").arg(rule, problem));
        });
    std::vector<Json> texts;
    for (const auto& rule : passed)
        texts.emplace_back(rule.toStdString());
    prependRules(config, std::move(texts));
}

// Rewrites .NET group syntax into plain groups: (?i)foo becomes foo, and (?i:foo), (?>foo) and
// (?'n'foo) become (?:foo). Options, atomic matching and captures are lost, so the result shows
// whether the syntax holds but may match other text than the original.
QString netRegexToLocal(const QString& pattern)
{
    static const QRegularExpression inlineOptions(QStringLiteral(R"(\(\?[imsxn]+(?:-[imsxn]+)?\))"));
    static const QRegularExpression scopedOptions(QStringLiteral(R"(\(\?[imsxn]*(?:-[imsxn]+)?:)"));
    static const QRegularExpression quoteNamed(QStringLiteral(R"(\(\?'[A-Za-z_]\w*')"));
    QString out = pattern;
    out.remove(inlineOptions);
    out.replace(scopedOptions, QStringLiteral("(?:"));
    out.replace(QStringLiteral("(?>"), QStringLiteral("(?:"));
    out.replace(quoteNamed, QStringLiteral("(?:"));
    return out;
}

} // namespace kestivo
