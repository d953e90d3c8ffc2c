#include "pipeline/node_sanitizer.h"

#include "models/proxy_chain_injector.h"

#include <QStringList>

#include <algorithm>
#include <unordered_map>

namespace kestivo {

using namespace doc;

std::optional<std::string> ruleTarget(std::string_view rule)
{
    const auto raw = split(rule, ',');
    if (raw.size() < 2)
        return std::nullopt;
    const auto head = upper(trimmed(raw.front()));
    if (head == "MATCH")
        return std::string(trimmed(raw[1]));
    if (head == "SUB-RULE" || head == "NOT" || head == "OR" || head == "AND" || head == "DOMAIN-REGEX"
        || head == "PROCESS-NAME-REGEX" || head == "PROCESS-PATH-REGEX")
        return std::string(trimmed(raw.back()));
    if (raw.size() >= 3)
        return std::string(trimmed(raw[2]));
    return std::nullopt;
}

std::string ruleHead(std::string_view rule)
{
    const auto comma = rule.find(',');
    return upper(trimmed(comma == std::string_view::npos ? rule : rule.substr(0, comma)));
}

namespace {

std::optional<std::string> nameOf(const Json& entry)
{
    return textAt(entry, "name");
}

std::optional<std::string> percentDecoded(std::string_view text)
{
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hex(text[i + 1]);
        const int low = hex(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += char(high * 16 + low);
        i += 2;
    }
    return out;
}

void stripTunnelRefs(Json& config, const NameSet& dead)
{
    auto* tunnels = childList(config, "tunnels");
    if (!tunnels)
        return;
    for (auto& entry : *tunnels) {
        if (entry.is_object()) {
            const auto proxy = textAt(entry, "proxy");
            if (proxy && dead.contains(*proxy))
                entry.erase("proxy");
        } else if (entry.is_string()) {
            const auto parts = split(entry.get_ref<const std::string&>(), ',');
            if (parts.size() == 4 && dead.contains(trimmed(parts[3])))
                entry = std::string(parts[0]) + "," + std::string(parts[1]) + "," + std::string(parts[2]);
        }
    }
}

std::string stripServer(const std::string& server, const NameSet& dead)
{
    const auto hash = server.find('#');
    if (hash == std::string::npos)
        return server;
    std::vector<std::string> kept;
    bool dropped = false;
    for (const auto piece : split(std::string_view(server).substr(hash + 1), '&')) {
        if (piece.find('=') == std::string_view::npos) {
            const auto decoded = percentDecoded(piece);
            if (dead.contains(piece) || (decoded && dead.contains(*decoded))) {
                dropped = true;
                continue;
            }
        }
        kept.emplace_back(piece);
    }
    if (!dropped)
        return server;
    auto out = server.substr(0, hash);
    if (!kept.empty())
        out += "#" + join(kept, "&");
    return out;
}

Json stripValue(const Json& value, const NameSet& dead)
{
    if (value.is_string())
        return stripServer(value.get_ref<const std::string&>(), dead);
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& element : value)
            out.push_back(element.is_string() ? Json(stripServer(element.get_ref<const std::string&>(), dead))
                                              : element);
        return out;
    }
    return value;
}

void stripDnsRefs(Json& config, const NameSet& dead)
{
    auto* dns = childMap(config, "dns");
    if (!dns)
        return;
    for (const char* key :
         { "nameserver", "fallback", "default-nameserver", "proxy-server-nameserver", "direct-nameserver" })
        if (auto* list = childList(*dns, key))
            *list = stripValue(*list, dead);
    for (const char* key : { "nameserver-policy", "proxy-server-nameserver-policy" })
        if (auto* policy = childMap(*dns, key))
            for (auto& [k, v] : policy->get_ref<Json::object_t&>())
                v = stripValue(v, dead);
}

void stripProviderRefs(Json& config, const NameSet& dead)
{
    forEachProvider(config, [&](const std::string&, Json& provider) {
        const auto proxy = textAt(provider, "proxy");
        if (proxy && dead.contains(*proxy))
            provider.erase("proxy");
        if (auto* override = childMap(provider, "override")) {
            const auto dialer = textAt(*override, "dialer-proxy");
            if (dialer && dead.contains(*dialer))
                override->erase("dialer-proxy");
        }
    });
}

class Pruner {
public:
    Pruner(Json& config, const LogFn& log)
        : m_config(config)
        , m_log(log)
    { }

    PruneResult run();

private:
    NameSet deadNames() const;
    void rejectStrandedDialers();
    bool providersInUse() const;
    std::vector<std::string> membersOf(const Json& group) const;
    bool hasOtherSource(const Json& group) const;
    bool hasRealNode(const Json& group) const;
    bool reaches(const std::string& from, const std::string& to) const;
    std::optional<std::string> firstRealSelect(const std::optional<std::string>& avoid) const;
    void collectMatch(const Json* rules);
    std::optional<Json> filterRules(const Json& rules);
    QString details() const;

    Json& m_config;
    const LogFn& m_log;
    Json* m_proxies = nullptr;
    std::vector<std::pair<size_t, std::string>> m_rejected;
    std::vector<bool> m_isRejected;
    NameSet m_dead;
    NameSet m_realNames;
    bool m_hasProviders = false;
    std::vector<Json*> m_groups;
    std::unordered_map<std::string, Json*, StringHash, std::equal_to<>> m_groupIndex;
    NameSet m_matchReachable;
    std::optional<std::string> m_matchFallback;
    PruneResult m_result;
};

NameSet Pruner::deadNames() const
{
    NameSet alive;
    for (size_t i = 0; i < m_proxies->size(); ++i)
        if (!m_isRejected[i])
            if (auto name = nameOf((*m_proxies)[i]))
                alive.insert(std::move(*name));
    NameSet dead;
    for (const auto& [index, reason] : m_rejected)
        if (auto name = nameOf((*m_proxies)[index]); name && !alive.contains(*name))
            dead.insert(std::move(*name));
    return dead;
}

/// A node whose dialer is gone cannot dial either, and its dependants
/// follow. Level by level (a name dies once every node of it is rejected),
/// each level in node order, so the log lists them as a pass-by-pass sweep
/// would, in time linear in the nodes.
void Pruner::rejectStrandedDialers()
{
    m_dead = deadNames();
    std::unordered_map<std::string, size_t, StringHash, std::equal_to<>> aliveCount;
    std::unordered_map<std::string, std::vector<size_t>, StringHash, std::equal_to<>> dependants;
    for (size_t i = 0; i < m_proxies->size(); ++i) {
        if (m_isRejected[i])
            continue;
        if (auto name = nameOf((*m_proxies)[i]))
            ++aliveCount[std::move(*name)];
        if (auto dialer = textAt((*m_proxies)[i], "dialer-proxy"))
            dependants[std::move(*dialer)].push_back(i);
    }
    std::vector<std::string> newlyDead(m_dead.begin(), m_dead.end());
    while (!newlyDead.empty()) {
        std::vector<size_t> level;
        for (const auto& name : newlyDead)
            if (const auto it = dependants.find(name); it != dependants.end())
                for (const size_t i : it->second)
                    if (!m_isRejected[i])
                        level.push_back(i);
        std::sort(level.begin(), level.end());
        level.erase(std::unique(level.begin(), level.end()), level.end());
        newlyDead.clear();
        for (const size_t i : level) {
            m_rejected.emplace_back(i, "dialer-proxy-target-dropped");
            m_isRejected[i] = true;
            if (auto name = nameOf((*m_proxies)[i]); name && --aliveCount[*name] == 0 && m_dead.insert(*name).second)
                newlyDead.push_back(std::move(*name));
        }
    }
}

/// Whether some group takes in nodes of a provider: one it names in "use",
/// or all of them. A provider no group uses fills no group.
bool Pruner::providersInUse() const
{
    const auto* providers = childMap(m_config, "proxy-providers");
    const auto* groups = childList(m_config, "proxy-groups");
    if (!providers || providers->empty() || !groups)
        return false;
    for (const auto& group : *groups) {
        if (isTrue(child(group, "include-all")) || isTrue(child(group, "include-all-providers")))
            return true;
        if (const auto* use = childList(group, "use"))
            for (const auto& name : *use)
                if (name.is_string() && providers->contains(name.get_ref<const std::string&>()))
                    return true;
    }
    return false;
}

std::vector<std::string> Pruner::membersOf(const Json& group) const
{
    std::vector<std::string> members;
    if (const auto* list = childList(group, "proxies"))
        for (const auto& member : *list)
            if (!member.is_null())
                members.push_back(textOf(member));
    return members;
}

bool Pruner::hasOtherSource(const Json& group) const
{
    const auto* use = childList(group, "use");
    return (use && !use->empty()) || isTrue(child(group, "include-all")) || isTrue(child(group, "include-all-proxies"))
        || isTrue(child(group, "include-all-providers"));
}

bool Pruner::hasRealNode(const Json& group) const
{
    for (const auto& member : membersOf(group))
        if (m_realNames.contains(member))
            return true;
    if (const auto* use = childList(group, "use"); use && !use->empty())
        return true;
    const bool includeAll = isTrue(child(group, "include-all"));
    if ((includeAll || isTrue(child(group, "include-all-providers"))) && m_hasProviders)
        return true;
    if (includeAll || isTrue(child(group, "include-all-proxies")))
        return !m_realNames.empty();
    return false;
}

bool Pruner::reaches(const std::string& from, const std::string& to) const
{
    std::vector<std::string> stack { from };
    NameSet visited;
    while (!stack.empty()) {
        auto name = std::move(stack.back());
        stack.pop_back();
        if (name == to)
            return true;
        if (!visited.insert(name).second)
            continue;
        const auto it = m_groupIndex.find(name);
        if (it == m_groupIndex.end())
            continue;
        for (auto& member : membersOf(*it->second))
            if (m_groupIndex.contains(member))
                stack.push_back(std::move(member));
    }
    return false;
}

std::optional<std::string> Pruner::firstRealSelect(const std::optional<std::string>& avoid) const
{
    for (const auto* group : m_groups) {
        const auto name = nameOf(*group);
        if (!name || (avoid && *name == *avoid))
            continue;
        const auto* type = child(*group, "type");
        if (!type || !type->is_string() || type->get_ref<const std::string&>() != "select")
            continue;
        if (!hasRealNode(*group))
            continue;
        if (avoid && reaches(*name, *avoid))
            continue;
        return name;
    }
    return std::nullopt;
}

void Pruner::collectMatch(const Json* rules)
{
    if (!rules || !rules->is_array())
        return;
    for (const auto& rule : *rules) {
        if (!rule.is_string())
            continue;
        const auto& text = rule.get_ref<const std::string&>();
        const auto target = ruleTarget(text);
        if (!target || ruleHead(text) != "MATCH" || !m_groupIndex.contains(*target))
            continue;
        std::vector<std::string> stack { *target };
        while (!stack.empty()) {
            auto name = std::move(stack.back());
            stack.pop_back();
            if (!m_matchReachable.insert(name).second)
                continue;
            for (auto& member : membersOf(*m_groupIndex.find(name)->second))
                if (m_groupIndex.contains(member))
                    stack.push_back(std::move(member));
        }
    }
}

std::optional<Json> Pruner::filterRules(const Json& rules)
{
    Json out = Json::array();
    bool changed = false;
    for (const auto& rule : rules) {
        if (!rule.is_string()) {
            out.push_back(rule);
            continue;
        }
        const auto& text = rule.get_ref<const std::string&>();
        const auto target = ruleTarget(text);
        if (!target || !m_dead.contains(*target)) {
            out.push_back(rule);
            continue;
        }
        changed = true;
        if (ruleHead(text) == "MATCH") {
            if (!m_matchFallback)
                m_matchFallback = firstRealSelect(std::nullopt).value_or("REJECT");
            out.push_back("MATCH," + *m_matchFallback);
            ++m_result.matchRewritten;
        } else {
            ++m_result.rulesDropped;
        }
    }
    if (!changed)
        return std::nullopt;
    return out;
}

QString Pruner::details() const
{
    QStringList parts;
    for (const auto& [index, reason] : m_rejected)
        parts << QStringLiteral("#%1:%2").arg(index).arg(qs(reason));
    return parts.join(QStringLiteral(", "));
}

PruneResult Pruner::run()
{
    m_proxies = childList(m_config, "proxies");
    if (!m_proxies || m_proxies->empty())
        return {};
    m_isRejected.assign(m_proxies->size(), false);
    for (size_t i = 0; i < m_proxies->size(); ++i)
        if (auto reason = ProxyChainInjector::coreRejectReason((*m_proxies)[i])) {
            m_rejected.emplace_back(i, std::move(*reason));
            m_isRejected[i] = true;
        }
    if (m_rejected.empty())
        return {};

    rejectStrandedDialers();
    m_result.rejected = int(m_rejected.size());

    for (size_t i = 0; i < m_proxies->size(); ++i) {
        if (m_isRejected[i])
            continue;
        const auto& node = (*m_proxies)[i];
        const auto* type = child(node, "type");
        const bool pseudo = type && type->is_string()
            && (*type == "direct" || *type == "dns" || *type == "reject" || *type == "rematch");
        if (!pseudo)
            if (auto name = nameOf(node))
                m_realNames.insert(std::move(*name));
    }
    m_hasProviders = providersInUse();

    if (m_realNames.empty() && !m_hasProviders) {
        m_log(QStringLiteral("[nodes] %1 个节点会让内核整份拒绝(%2),但剔完一个真实节点都不剩、也没有 proxy-providers "
                             "能补 → 放弃剔除,保留原配置让内核如实报错(不能塞 DIRECT 假装已连接)")
                  .arg(m_result.rejected)
                  .arg(details()));
        m_result.skipped = true;
        return m_result;
    }

    Json kept = Json::array();
    kept.get_ref<Json::array_t&>().reserve(m_proxies->size() - m_rejected.size());
    for (size_t i = 0; i < m_proxies->size(); ++i)
        if (!m_isRejected[i])
            kept.push_back(std::move((*m_proxies)[i]));
    *m_proxies = std::move(kept);

    if (auto* groups = childList(m_config, "proxy-groups"))
        for (auto& group : *groups)
            if (group.is_object()) {
                m_groups.push_back(&group);
                if (auto name = nameOf(group))
                    m_groupIndex[*name] = &group;
            }

    std::vector<Json*> touched;
    if (!m_dead.empty()) {
        for (auto* group : m_groups) {
            const auto fallback = textAt(*group, "empty-fallback");
            if (fallback && m_dead.contains(*fallback))
                group->erase("empty-fallback");
            if (auto* members = childList(*group, "proxies")) {
                Json filtered = Json::array();
                for (auto& member : *members)
                    if (member.is_null() || !m_dead.contains(textOf(member)))
                        filtered.push_back(std::move(member));
                if (filtered.size() < members->size()) {
                    *members = std::move(filtered);
                    touched.push_back(group);
                } else {
                    *members = std::move(filtered);
                }
            }
        }
    }

    collectMatch(child(m_config, "rules"));
    if (auto* subRules = childMap(m_config, "sub-rules"))
        for (const auto& [name, list] : subRules->get_ref<const Json::object_t&>())
            collectMatch(&list);

    for (auto* group : touched) {
        const auto* members = childList(*group, "proxies");
        if ((members && !members->empty()) || hasOtherSource(*group))
            continue;
        std::string fallback;
        const auto own = textAt(*group, "empty-fallback");
        const auto name = nameOf(*group);
        if (own && !own->empty())
            fallback = *own;
        else if (!name || !m_matchReachable.contains(*name))
            fallback = "DIRECT";
        else
            fallback = firstRealSelect(name).value_or("DIRECT");
        (*group)["proxies"].push_back(fallback);
        ++m_result.groupsFilled;
    }

    if (!m_dead.empty()) {
        if (auto* rules = childList(m_config, "rules"))
            if (auto filtered = filterRules(*rules))
                *rules = std::move(*filtered);
        if (auto* subRules = childMap(m_config, "sub-rules")) {
            for (auto& [name, list] : subRules->get_ref<Json::object_t&>())
                if (list.is_array())
                    if (auto filtered = filterRules(list))
                        list = std::move(*filtered);
        }
        stripTunnelRefs(m_config, m_dead);
        stripDnsRefs(m_config, m_dead);
        stripProviderRefs(m_config, m_dead);
    }

    QString line = QStringLiteral("[nodes] 剔除 %1 个会让内核整份拒绝的节点(%2)").arg(m_result.rejected).arg(details());
    if (m_result.groupsFilled > 0)
        line += QStringLiteral(";%1 个组被删空,已塞兜底出口").arg(m_result.groupsFilled);
    if (m_result.rulesDropped > 0)
        line += QStringLiteral(";丢掉 %1 条指向它们的规则").arg(m_result.rulesDropped);
    if (m_result.matchRewritten > 0)
        line += QStringLiteral(";%1 条 MATCH 改指兜底").arg(m_result.matchRewritten);
    m_log(line);
    return m_result;
}

} // namespace

PruneResult pruneRejectedNodes(Json& config, const LogFn& log)
{
    return Pruner(config, log).run();
}

} // namespace kestivo
