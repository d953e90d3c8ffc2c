/*
 * Builds rule texts and puts them in front of a config's rules, where they win over the profile's
 * own. One path turns the user's process-to-target map into PROCESS-NAME rules, checked against
 * the targets the config really has. The other turns panel URLs into DIRECT rules limited to this
 * program's own process. In both, a name or host that would break the comma-separated rule syntax
 * is left out rather than escaped.
 */
#include "pipeline/routing_rules.h"

#include "pipeline/pipeline_services.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>

namespace kestivo {

using namespace doc;

namespace {

// A comma separates the fields of a rule, so a process name holding one would shift the fields
// after it.
bool usable(const QString& text)
{
    return !text.isEmpty() && !text.contains(QLatin1Char(',')) && text == text.trimmed();
}

const QRegularExpression& unsafeChars()
{
    static const QRegularExpression re(QStringLiteral("[,()\\n]"));
    return re;
}

// Stricter than usable, because the text goes inside the nested brackets of an AND rule, where a
// bracket would end the condition early.
bool plain(const QString& text)
{
    return !text.isEmpty() && text == text.trimmed() && !unsafeChars().match(text).hasMatch();
}

bool validIpv4(const QString& host)
{
    const auto parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const auto& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok);
        // Parts such as 256 or 010 fail; a leading zero is refused because some parsers read it as
        // octal.
        if (!ok || value < 0 || value > 255 || part.size() > 3 || (part.size() > 1 && part.startsWith('0')))
            return false;
    }
    return true;
}

// Expects lower-case text, as urlHost returns it. Forms with an embedded dotted IPv4 part or a
// zone suffix fail the character test, so they get no rule.
bool validIpv6(const QString& host)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f:]+$"));
    if (!hex.match(host).hasMatch() || host.count(QStringLiteral("::")) > 1)
        return false;
    int groups = 0;
    for (const auto& group : host.split(QLatin1Char(':'))) {
        // The empty pieces come from the double colon and do not count as groups.
        if (group.isEmpty())
            continue;
        if (group.size() > 4)
            return false;
        ++groups;
    }
    return groups <= 8;
}

/// The host of a URL as written (no numeric normalisation, which would turn a
/// malformed address into another one), lower-cased; empty without an
/// authority.
QString urlHost(const QString& url)
{
    const auto scheme = url.indexOf(QStringLiteral("://"));
    qsizetype start;
    if (scheme > 0)
        start = scheme + 3;
    else if (url.startsWith(QStringLiteral("//")))
        start = 2;
    else
        return {};
    auto authority = url.mid(start);
    const auto end = authority.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (end >= 0)
        authority.truncate(end);
    // Without an @, lastIndexOf gives -1 and the whole text is kept. For example,
    // user@Host:8443/api is first cut at the slash, then loses user@, then the port, and ends as
    // host.
    authority = authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1);
    // The brackets must be handled before the port is cut, since an IPv6 host has colons of its
    // own. A missing closing bracket gives an empty host.
    if (authority.startsWith(QLatin1Char('['))) {
        const auto close = authority.indexOf(QLatin1Char(']'));
        return close < 0 ? QString() : authority.mid(1, close - 1).toLower();
    }
    const auto colon = authority.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        authority.truncate(colon);
    return authority.toLower();
}

} // namespace

std::vector<std::string> collectRoutingTargets(const Json& config)
{
    std::vector<std::string> targets { "DIRECT", "REJECT", "REJECT-DROP", "PASS", "GLOBAL", "COMPATIBLE" };
    // Seeded with the built-ins, so a group or node that repeats one of those names is not listed
    // twice. Groups are collected first, so a node sharing a group's name adds nothing.
    NameSet seen(targets.begin(), targets.end());
    const auto collect = [&](const char* key) {
        if (const auto* list = childList(config, key))
            for (const auto& entry : *list) {
                const auto* name = child(entry, "name");
                if (name && name->is_string() && !name->get_ref<const Json::string_t&>().empty()
                    && seen.insert(name->get_ref<const Json::string_t&>()).second)
                    targets.push_back(name->get_ref<const Json::string_t&>());
            }
    };
    collect("proxy-groups");
    collect("proxies");
    return targets;
}

std::vector<std::string> buildAppRoutingRules(const OrderedMap<QString, QString>& rules,
                                              const std::vector<std::string>& targets,
                                              const std::function<void(const QString&, const QString&)>& onDrop)
{
    const NameSet known(targets.begin(), targets.end());
    QStringList processes;
    for (const auto& [process, target] : rules)
        if (usable(process))
            processes << process;
    // Sorting makes the output independent of the order in which the user added the entries.
    std::sort(processes.begin(), processes.end());
    std::vector<std::string> out;
    for (const auto& process : processes) {
        const auto target = rules.value(process);
        // A malformed target is skipped silently; onDrop hears only of well-formed targets that
        // are not known. It is called without a check, so it must not be empty.
        if (target.isEmpty() || target.contains(QLatin1Char(',')) || target != target.trimmed())
            continue;
        if (!known.contains(target.toStdString())) {
            onDrop(process, target);
            continue;
        }
        out.push_back("PROCESS-NAME," + process.toStdString() + "," + target.toStdString());
    }
    return out;
}

void injectAppRoutingRules(Json& config, const OrderedMap<QString, QString>& rules, const LogFn& log)
{
    if (rules.isEmpty())
        return;
    // The targets are read from the config as it stands now, so groups and nodes must already have
    // their final names. A rule naming an absent target is dropped because, as the log says, the
    // core would otherwise fail to start.
    const auto built = buildAppRoutingRules(
        rules, collectRoutingTargets(config), [&](const QString& process, const QString& target) {
            log(QStringLiteral("[rules] 按应用分流: 丢掉 \"%1\" —— 目标 \"%2\" "
                               "在当前配置里不存在(换过订阅/组改名了?规则失效好过内核起不来)")
                    .arg(process, target));
        });
    if (built.empty())
        return;
    prependRules(config, std::vector<Json>(built.begin(), built.end()));
    log(QStringLiteral("[rules] 按应用分流: 前置 %1 条").arg(built.size()));
}

std::vector<std::string> buildPanelDirectRules(const QStringList& panelUrls, const std::optional<QString>& selfName)
{
    // Each rule is tied to the process name; without a usable one there are no rules at all,
    // rather than rules that would send other programs' traffic direct.
    if (!selfName || !plain(*selfName))
        return {};
    static const QRegularExpression ipv4Shape(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    // A label has 1 to 63 characters (1 + 61 + 1) and neither starts nor ends with a hyphen.
    static const QRegularExpression domainShape(
        QStringLiteral("^[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?)*$"));
    QStringList seen;
    std::vector<std::string> rules;
    for (const auto& url : panelUrls) {
        const auto host = urlHost(url.trimmed());
        if (host.isEmpty() || host != host.trimmed() || unsafeChars().match(host).hasMatch()
            || host.contains(QLatin1Char(' ')) || seen.contains(host))
            continue;
        // Recorded before validation and by host alone, so two URLs that differ in port or path
        // give one rule.
        seen << host;
        QString condition;
        // This shape must be tested before the domain one, which also accepts labels made of
        // digits. Otherwise a dotted number with a part of 256 would become a DOMAIN rule; here it
        // gets no condition and so no rule.
        if (ipv4Shape.match(host).hasMatch()) {
            if (validIpv4(host))
                condition = QStringLiteral("IP-CIDR,%1/32,no-resolve").arg(host);
        } else if (host.contains(QLatin1Char(':'))) {
            if (validIpv6(host))
                condition = QStringLiteral("IP-CIDR6,%1/128,no-resolve").arg(host);
        } else if (host.size() <= 253 && domainShape.match(host).hasMatch()) {
            condition = QStringLiteral("DOMAIN,%1").arg(host);
        }
        if (!condition.isEmpty())
            rules.push_back(
                QStringLiteral("AND,((PROCESS-NAME,%1),(%2)),DIRECT").arg(*selfName, condition).toStdString());
    }
    return rules;
}

int prependPanelDirectRules(Json& config, const QStringList& panelUrls, const std::optional<QString>& selfName)
{
    const auto rules = buildPanelDirectRules(panelUrls, selfName);
    prependRules(config, std::vector<Json>(rules.begin(), rules.end()));
    return int(rules.size());
}

void injectPanelDirectRules(Json& config, const BoardConfigView& boardConfig, const LogFn& log)
{
    // An exception derived from std::exception is logged and goes no further, so trouble with
    // these rules does not stop the caller.
    try {
        if (!boardConfig.isInitialized() || boardConfig.activeOssMode() == 1)
            return;
        // The direct rules are added only when an API proxy URL or an API proxy node is
        // configured.
        if (boardConfig.apiProxyUrl().isEmpty() && boardConfig.apiProxyNodeYaml().isEmpty())
            return;
        const int n = prependPanelDirectRules(config, boardConfig.allPanelUrls(), selfProcessName());
        if (n > 0)
            log(QStringLiteral("[rules] 本 App 访问面板直连: 前置 %1 条").arg(n));
    } catch (const std::exception& e) {
        log(QStringLiteral("[rules] 本 App 访问面板直连: 跳过(%1)").arg(QString::fromUtf8(e.what())));
    }
}

std::optional<QString> selfProcessName()
{
    // Qt returns an empty path when no application object exists; the resulting nullopt means that
    // no panel rules are built.
    const auto path = QCoreApplication::applicationFilePath();
    if (path.isEmpty())
        return std::nullopt;
    return path.split(QRegularExpression(QStringLiteral("[/\\\\]"))).last();
}

} // namespace kestivo
