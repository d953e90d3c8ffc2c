#include "pipeline/node_sanitizer.h"

#include "chains/proxy_chain_injector.h"

#include <QStringList>

#include <algorithm>
#include <set>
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
            const auto parts = split(entry.get_ref<const Json::string_t&>(), ',');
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
        return stripServer(value.get_ref<const Json::string_t&>(), dead);
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& element : value)
            out.push_back(element.is_string() ? Json(stripServer(element.get_ref<const Json::string_t&>(), dead))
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

std::vector<std::string> membersOf(const Json& group)
{
    std::vector<std::string> members;
    if (const auto* list = childList(group, "proxies"))
        for (const auto& member : *list)
            if (!member.is_null())
                members.push_back(textOf(member));
    return members;
}

/// A fresh mark for a walk over marks, clearing them when the counter wraps.
unsigned freshMark(std::vector<unsigned>& marks, unsigned& counter)
{
    if (++counter == 0) {
        std::fill(marks.begin(), marks.end(), 0u);
        counter = 1;
    }
    return counter;
}

/// Finds, for an emptied group on the MATCH path, the first select group in
/// document order with a real node that does not lead back to it, while the
/// refills before it keep adding members (and, now and then, select groups
/// with a real node). A walk from every select group for every refill would
/// cost a nest of emptied groups the cube of its size; here each question
/// costs about what is new in it:
/// - Groups are nodes by name (the last group of a name holds its members),
///   joined where they lead to each other in a cycle and ranked so that a
///   member ranks after the group listing it. A refill that adds a member
///   against the ranking makes the next question rank again.
/// - A select group ranked after the asked one cannot lead to it; the others
///   are told apart by a walk up from the asked group that goes only through
///   ranks above theirs.
/// - Whatever leads to a group's parent leads to the group too, so a group's
///   answer is never before its parents'. Answers are kept and are where the
///   groups below start looking. Added members only move answers later, so
///   kept answers stay good starting points until a new select group with a
///   real node appears.
class GroupReach {
public:
    /// selects: the positions of the select groups with a real node;
    /// refilled: those of the groups that may get a member.
    GroupReach(const std::vector<Json*>& groups, const std::vector<size_t>& selects,
               const std::vector<size_t>& refilled);

    /// The first select group with a real node, or nothing.
    std::optional<std::string> first() const;
    /// The first one not named avoid that does not lead to it, or nothing.
    std::optional<std::string> firstAvoiding(const std::string& avoid);
    /// The group at position got member; isSelect: it is now a select group
    /// with a real node.
    void refilled(size_t position, const std::string& member, bool isSelect);

private:
    size_t firstOutside(int node);
    size_t settle(int node);
    void rank();

    const std::vector<Json*>& m_groups;
    std::unordered_map<std::string, int, StringHash, std::equal_to<>> m_nodeOf;
    std::vector<int> m_nodeAt; // position -> node, -1 for a group without a name
    std::vector<size_t> m_holder; // node -> position of the group that holds its members
    std::vector<std::vector<int>> m_members;
    std::vector<std::vector<int>> m_parents;
    std::vector<bool> m_early; // refilled: ranked as soon as its parents are
    std::set<size_t> m_selects;

    bool m_ranked = false;
    std::vector<int> m_part; // node -> the cycle it is in (alone when in none)
    std::vector<int> m_rank; // part -> rank
    std::vector<std::vector<int>> m_partNodes;

    // node -> every select group before this position leads to the node.
    std::vector<size_t> m_kept;
    std::vector<unsigned> m_keptEpoch;
    unsigned m_epoch = 1;

    std::vector<unsigned> m_seen; // per part
    unsigned m_seenMark = 0;
    std::vector<unsigned> m_visited; // per node
    unsigned m_visitedMark = 0;
    std::vector<int> m_frontier;
};

GroupReach::GroupReach(const std::vector<Json*>& groups, const std::vector<size_t>& selects,
                       const std::vector<size_t>& refilled)
    : m_groups(groups)
    , m_nodeAt(groups.size(), -1)
    , m_selects(selects.begin(), selects.end())
{
    for (size_t position = 0; position < groups.size(); ++position)
        if (auto name = nameOf(*groups[position])) {
            const auto [it, added] = m_nodeOf.try_emplace(std::move(*name), int(m_holder.size()));
            if (added)
                m_holder.push_back(position);
            else
                m_holder[it->second] = position;
            m_nodeAt[position] = it->second;
        }
    const size_t count = m_holder.size();
    m_members.resize(count);
    m_parents.resize(count);
    for (size_t node = 0; node < count; ++node)
        for (const auto& member : membersOf(*groups[m_holder[node]]))
            if (const auto it = m_nodeOf.find(member); it != m_nodeOf.end()) {
                m_members[node].push_back(it->second);
                m_parents[it->second].push_back(int(node));
            }
    m_early.assign(count, false);
    for (const size_t position : refilled)
        if (const int node = m_nodeAt[position]; node >= 0 && m_holder[node] == position)
            m_early[node] = true;
    m_kept.assign(count, 0);
    m_keptEpoch.assign(count, 0);
    m_visited.assign(count, 0);
}

std::optional<std::string> GroupReach::first() const
{
    if (m_selects.empty())
        return std::nullopt;
    return nameOf(*m_groups[*m_selects.begin()]);
}

std::optional<std::string> GroupReach::firstAvoiding(const std::string& avoid)
{
    const auto it = m_nodeOf.find(avoid);
    if (it == m_nodeOf.end())
        return first();
    const size_t position = firstOutside(it->second);
    if (position == m_groups.size())
        return std::nullopt;
    return nameOf(*m_groups[position]);
}

void GroupReach::refilled(size_t position, const std::string& member, bool isSelect)
{
    const int node = m_nodeAt[position];
    if (node < 0)
        return;
    if (m_holder[node] == position)
        if (const auto it = m_nodeOf.find(member); it != m_nodeOf.end()) {
            const int to = it->second;
            m_members[node].push_back(to);
            m_parents[to].push_back(node);
            if (m_ranked && m_part[node] != m_part[to] && m_rank[m_part[node]] > m_rank[m_part[to]])
                m_ranked = false;
        }
    if (isSelect && m_selects.insert(position).second)
        ++m_epoch;
}

size_t GroupReach::firstOutside(int node)
{
    if (!m_ranked)
        rank();
    // The groups above that have no answer kept get one first, from the top
    // down, so that every answer starts from its parents'.
    const unsigned mark = freshMark(m_visited, m_visitedMark);
    std::vector<int> above;
    std::vector<int> todo { node };
    m_visited[node] = mark;
    while (!todo.empty()) {
        const int next = todo.back();
        todo.pop_back();
        above.push_back(next);
        for (const int parent : m_parents[next])
            if (m_visited[parent] != mark && m_keptEpoch[parent] != m_epoch) {
                m_visited[parent] = mark;
                todo.push_back(parent);
            }
    }
    std::sort(above.begin(), above.end(), [&](int a, int b) { return m_rank[m_part[a]] < m_rank[m_part[b]]; });
    for (const int each : above)
        if (each != node)
            settle(each);
    return settle(node);
}

/// The position of the first select group that does not lead to node (the
/// end when there is none), kept for the node.
size_t GroupReach::settle(int node)
{
    const auto keptStart = [&](int each) { return m_keptEpoch[each] == m_epoch ? m_kept[each] : size_t(0); };
    size_t start = keptStart(node);
    for (const int parent : m_parents[node])
        start = std::max(start, keptStart(parent));
    const int part = m_part[node];
    const auto lower = [&](int a, int b) { return m_rank[a] < m_rank[b]; };
    const unsigned mark = freshMark(m_seen, m_seenMark);
    m_seen[part] = mark;
    m_frontier.assign(1, part);
    auto it = m_selects.lower_bound(start);
    for (; it != m_selects.end(); ++it) {
        const int other = m_part[m_nodeAt[*it]];
        if (other == part)
            continue;
        if (m_rank[other] > m_rank[part])
            break;
        // Once every part above the node that ranks above other is met, other
        // leads to the node exactly when it was met.
        while (!m_frontier.empty() && m_rank[m_frontier.front()] > m_rank[other]) {
            std::pop_heap(m_frontier.begin(), m_frontier.end(), lower);
            const int reached = m_frontier.back();
            m_frontier.pop_back();
            for (const int member : m_partNodes[reached])
                for (const int parent : m_parents[member])
                    if (const int up = m_part[parent]; m_seen[up] != mark) {
                        m_seen[up] = mark;
                        m_frontier.push_back(up);
                        std::push_heap(m_frontier.begin(), m_frontier.end(), lower);
                    }
        }
        if (m_seen[other] != mark)
            break;
    }
    m_kept[node] = it == m_selects.end() ? m_groups.size() : *it;
    m_keptEpoch[node] = m_epoch;
    return m_kept[node];
}

void GroupReach::rank()
{
    // The cycles (strongly connected parts, found without recursion: a
    // profile can nest groups deeper than the stack).
    const int count = int(m_members.size());
    std::vector<int> order(count, -1);
    std::vector<int> low(count, 0);
    std::vector<bool> onStack(count, false);
    std::vector<int> stack;
    std::vector<std::pair<int, size_t>> walk;
    m_part.assign(count, -1);
    int parts = 0;
    int entered = 0;
    const auto enter = [&](int node) {
        order[node] = low[node] = entered++;
        stack.push_back(node);
        onStack[node] = true;
        walk.emplace_back(node, 0);
    };
    for (int root = 0; root < count; ++root) {
        if (order[root] >= 0)
            continue;
        enter(root);
        while (!walk.empty()) {
            const int node = walk.back().first;
            const size_t edge = walk.back().second++;
            if (edge < m_members[node].size()) {
                const int member = m_members[node][edge];
                if (order[member] < 0)
                    enter(member);
                else if (onStack[member])
                    low[node] = std::min(low[node], order[member]);
                continue;
            }
            walk.pop_back();
            if (!walk.empty())
                low[walk.back().first] = std::min(low[walk.back().first], low[node]);
            if (low[node] == order[node]) {
                int member = -1;
                while (member != node) {
                    member = stack.back();
                    stack.pop_back();
                    onStack[member] = false;
                    m_part[member] = parts;
                }
                ++parts;
            }
        }
    }
    m_partNodes.assign(parts, {});
    for (int node = 0; node < count; ++node)
        m_partNodes[m_part[node]].push_back(node);

    // The ranks: a part once every part listing it has one; refilled groups
    // as soon as they can be (the member they get then mostly ranks after
    // them), parts that list no other part last (nothing waits for them).
    std::vector<int> waiting(parts, 0);
    std::vector<bool> early(parts, false);
    std::vector<bool> leaf(parts, true);
    for (int node = 0; node < count; ++node) {
        const int part = m_part[node];
        if (m_early[node])
            early[part] = true;
        for (const int member : m_members[node])
            if (m_part[member] != part) {
                ++waiting[m_part[member]];
                leaf[part] = false;
            }
    }
    std::vector<int> soon, then, last;
    size_t soonAt = 0, thenAt = 0;
    const auto ready = [&](int part) { (early[part] ? soon : leaf[part] ? last : then).push_back(part); };
    for (int part = 0; part < parts; ++part)
        if (waiting[part] == 0)
            ready(part);
    m_rank.assign(parts, 0);
    int next = 0;
    while (soonAt < soon.size() || thenAt < then.size()) {
        const int part = soonAt < soon.size() ? soon[soonAt++] : then[thenAt++];
        m_rank[part] = next++;
        for (const int node : m_partNodes[part])
            for (const int member : m_members[node])
                if (const int to = m_part[member]; to != part && --waiting[to] == 0)
                    ready(to);
    }
    for (const int part : last)
        m_rank[part] = next++;
    m_seen.assign(parts, 0);
    m_seenMark = 0;
    m_ranked = true;
}

class Pruner {
public:
    Pruner(Json& config, const LogFn& log, const std::set<std::string>& refusedTypes)
        : m_config(config)
        , m_log(log)
        , m_refusedTypes(refusedTypes)
    { }

    PruneResult run();

private:
    NameSet deadNames() const;
    void rejectStrandedDialers();
    bool providersInUse() const;
    bool hasOtherSource(const Json& group) const;
    bool hasRealNode(const Json& group) const;
    bool isRealSelect(const Json& group) const;
    std::optional<std::string> firstRealSelect(const std::optional<std::string>& avoid);
    void collectMatch(const Json* rules);
    std::optional<Json> filterRules(const Json& rules);
    QString details() const;

    std::optional<std::string> rejectReason(const Json& node) const;

    Json& m_config;
    const LogFn& m_log;
    const std::set<std::string>& m_refusedTypes;
    Json* m_proxies = nullptr;
    std::vector<std::pair<size_t, std::string>> m_rejected;
    std::vector<bool> m_isRejected;
    NameSet m_dead;
    NameSet m_realNames;
    bool m_hasProviders = false;
    std::vector<Json*> m_groups;
    std::unordered_map<std::string, Json*, StringHash, std::equal_to<>> m_groupIndex;
    NameSet m_matchReachable;
    std::optional<GroupReach> m_reach;
    std::optional<std::string> m_matchFallback;
    PruneResult m_result;
};

std::optional<std::string> Pruner::rejectReason(const Json& node) const
{
    if (auto reason = ProxyChainInjector::coreRejectReason(node))
        return reason;
    const auto* type = child(node, "type");
    if (type && type->is_string() && m_refusedTypes.contains(type->get_ref<const Json::string_t&>()))
        return std::string("unsupported-type");
    return std::nullopt;
}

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
                if (name.is_string() && providers->contains(name.get_ref<const Json::string_t&>()))
                    return true;
    }
    return false;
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

bool Pruner::isRealSelect(const Json& group) const
{
    const auto* type = child(group, "type");
    return nameOf(group) && type && type->is_string() && type->get_ref<const Json::string_t&>() == "select"
        && hasRealNode(group);
}

std::optional<std::string> Pruner::firstRealSelect(const std::optional<std::string>& avoid)
{
    return avoid ? m_reach->firstAvoiding(*avoid) : m_reach->first();
}

void Pruner::collectMatch(const Json* rules)
{
    if (!rules || !rules->is_array())
        return;
    for (const auto& rule : *rules) {
        if (!rule.is_string())
            continue;
        const auto& text = rule.get_ref<const Json::string_t&>();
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
        const auto& text = rule.get_ref<const Json::string_t&>();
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
        if (auto reason = rejectReason((*m_proxies)[i])) {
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

    std::vector<size_t> touched;
    if (!m_dead.empty()) {
        for (size_t position = 0; position < m_groups.size(); ++position) {
            auto* group = m_groups[position];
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
                    touched.push_back(position);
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

    if (!m_dead.empty()) {
        std::vector<size_t> selects;
        for (size_t position = 0; position < m_groups.size(); ++position)
            if (isRealSelect(*m_groups[position]))
                selects.push_back(position);
        m_reach.emplace(m_groups, selects, touched);
    }

    for (const size_t position : touched) {
        auto& group = *m_groups[position];
        const auto* members = childList(group, "proxies");
        if ((members && !members->empty()) || hasOtherSource(group))
            continue;
        std::string fallback;
        const auto own = textAt(group, "empty-fallback");
        const auto name = nameOf(group);
        if (own && !own->empty())
            fallback = *own;
        else if (!name || !m_matchReachable.contains(*name))
            fallback = "DIRECT";
        else
            fallback = firstRealSelect(name).value_or("DIRECT");
        group["proxies"].push_back(fallback);
        ++m_result.groupsFilled;
        m_reach->refilled(position, fallback, isRealSelect(group));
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

PruneResult pruneRejectedNodes(Json& config, const LogFn& log, const std::set<std::string>& refusedTypes)
{
    return Pruner(config, log, refusedTypes).run();
}

} // namespace kestivo
