/*
 * Keeps the outbounds in one flat list, with a hash from name to position, and answers lookups,
 * selections and reports from it. build() has to run first: it adds built-ins, then nodes, then
 * groups, and drops whatever an earlier build left. Groups refer to members by name, so a path is
 * followed by looking up one name after another. recordDelay() changes an entry in place and then
 * calls repick(), which updates the picks and liveness that now(), resolve() and the JSON replies
 * read.
 */
#include "proxy_registry.h"

#include "config_document.h"
#include "proxy_providers.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace kestivo::zuvicore {

std::optional<int> Outbound::lastDelay() const
{
    // Only the newest sample counts. With delays 120 and then 0 (a failed test) the result is
    // nullopt, not 120.
    if (history.isEmpty() || history.last().delay <= 0)
        return std::nullopt;
    return history.last().delay;
}

namespace {

Outbound makeOutbound(const QString& name, const QString& type, bool udp)
{
    Outbound outbound;
    outbound.name = name;
    outbound.type = type;
    outbound.udp = udp;
    return outbound;
}

/// The backtick-separated patterns of a group's filter key; none when the
/// key is absent or empty.
QList<QRegularExpression> patternsAt(const Json& config, const char* key)
{
    // The parts keep their written order, which decides the order of the members that a filter
    // lets through. An empty part becomes an empty pattern, and that matches any name.
    const QString text = textAt(config, key);
    QList<QRegularExpression> patterns;
    if (text.isEmpty())
        return patterns;
    for (const QString& part : text.split(QLatin1Char('`')))
        patterns << QRegularExpression(part);
    return patterns;
}

} // namespace

Outbound& ProxyRegistry::add(Outbound outbound)
{
    // The size before the append is the position of the new entry, and the name must be read
    // before the move. The returned reference holds only until the list grows or is cleared.
    index_.insert(outbound.name, outbounds_.size());
    outbounds_.append(std::move(outbound));
    return outbounds_.last();
}

void ProxyRegistry::build(const Json& document, const ProxyProviders& providers)
{
    // A rebuild starts from nothing, so earlier selections and delay histories do not survive it.
    outbounds_.clear();
    index_.clear();
    providerMembers_.clear();
    const QHash<QString, QString> builtinTypes { { QStringLiteral("DIRECT"), QStringLiteral("Direct") },
                                                 { QStringLiteral("REJECT"), QStringLiteral("Reject") },
                                                 { QStringLiteral("REJECT-DROP"), QStringLiteral("RejectDrop") },
                                                 { QStringLiteral("PASS"), QStringLiteral("Pass") },
                                                 { QStringLiteral("COMPATIBLE"), QStringLiteral("Compatible") } };
    // The built-ins go in before any node, so a node that is also called DIRECT finds the name
    // taken and cannot replace it.
    for (const QString& name : ConfigDocument::builtinOutbounds())
        add(makeOutbound(name, builtinTypes.value(name), true));

    QStringList nodeNames;
    // The first definition of a name wins, and the document's own nodes come before those of
    // providers. The name is returned even when nothing was added: if "A" is both inline and in a
    // provider, there is one outbound, but both member lists contain "A".
    const auto addNode = [&](const Json& config) -> QString {
        const QString name = textAt(config, "name");
        if (name.isEmpty() || index_.contains(name))
            return name;
        add(makeOutbound(name, ConfigDocument::proxyTypeWord(textAt(config, "type")), boolAt(config, "udp")));
        return name;
    };
    const Json proxies = listAt(document, "proxies");
    for (const Json& config : proxies.is_array() ? proxies : Json::array())
        nodeNames << addNode(config);
    QStringList allProviderNodes;
    for (const ProxyProvider& provider : providers.providers()) {
        QStringList members;
        for (const Json& config : provider.proxies)
            members << addNode(config);
        providerMembers_.insert(provider.name, members);
        allProviderNodes << members;
    }

    const Json groups = listAt(document, "proxy-groups");
    // All group names are collected before any group is built, because "empty-fallback" may name a
    // group further down that index_ does not hold yet.
    QStringList groupList;
    for (const Json& config : groups.is_array() ? groups : Json::array())
        groupList << textAt(config, "name");
    for (const Json& config : groups.is_array() ? groups : Json::array()) {
        Outbound group;
        group.name = textAt(config, "name");
        group.groupKind = textAt(config, "type").toLower();
        group.type = ConfigDocument::groupTypeWord(group.groupKind);
        group.testUrl = textAt(config, "url");
        group.tolerance = static_cast<int>(intAt(config, "tolerance"));
        group.intervalSeconds = static_cast<int>(intAt(config, "interval"));
        group.lazy = boolAt(config, "lazy", true);
        group.hidden = boolAt(config, "hidden");
        group.icon = textAt(config, "icon");
        group.udp = true;
        // Members listed by name skip both filters. They also come first, ahead of the pooled
        // ones.
        QStringList listed;
        for (const Json& member : listAt(config, "proxies"))
            listed << textOf(member);
        QStringList pooled; // provider and include-all members, subject to the filters
        // An unknown provider name yields an empty list and adds nothing.
        for (const Json& provider : listAt(config, "use"))
            pooled << providerMembers_.value(textOf(provider));
        if (boolAt(config, "include-all") || boolAt(config, "include-all-proxies"))
            pooled << nodeNames;
        if (boolAt(config, "include-all") || boolAt(config, "include-all-providers"))
            pooled << allProviderNodes;
        // As the upstream core reads them, both filters are lists of
        // patterns split at backticks: a node passes "filter" when one of its
        // patterns matches it (taken pattern by pattern, in order) and is
        // dropped when one of the "exclude-filter" patterns does.
        const QList<QRegularExpression> filters = patternsAt(config, "filter");
        const QList<QRegularExpression> excluded = patternsAt(config, "exclude-filter");
        QStringList passed;
        if (filters.isEmpty()) {
            passed = pooled;
        } else {
            // The outer loop runs over the patterns, so their order outranks that of the pool:
            // "JP`US" over US1, JP1, US2 gives JP1, US1, US2. The set keeps a node that matches
            // two patterns from being taken twice. An invalid pattern matches nothing, so a filter
            // made only of invalid ones lets no pooled node through.
            QSet<QString> seen;
            for (const QRegularExpression& filter : filters)
                for (const QString& name : std::as_const(pooled))
                    if (filter.isValid() && !seen.contains(name) && filter.match(name).hasMatch()) {
                        seen.insert(name);
                        passed << name;
                    }
        }
        for (const QString& name : std::as_const(passed)) {
            const bool dropped = std::any_of(excluded.begin(), excluded.end(), [&](const QRegularExpression& pattern) {
                return pattern.isValid() && pattern.match(name).hasMatch();
            });
            if (!dropped)
                listed << name;
        }
        // Duplicates keep their first position. The order matters later: the first member is the
        // initial choice, and fallback groups try members from the front.
        for (const QString& name : std::as_const(listed))
            if (!group.members.contains(name))
                group.members << name;
        // A group is not left without members, so the choice below always has an entry to take.
        // The configured fallback is used only if it names an existing outbound or one of the
        // document's groups.
        if (group.members.isEmpty()) {
            const QString fallback = textAt(config, "empty-fallback");
            group.members << (fallback.isEmpty() || (!index_.contains(fallback) && !groupList.contains(fallback))
                                  ? QStringLiteral("COMPATIBLE")
                                  : fallback);
        }
        group.chosen = group.members.value(0);
        add(std::move(group));
    }
    // A GLOBAL group defined by the document takes precedence over this one. nodeNames holds only
    // the document's own nodes, so provider nodes are reached through the groups.
    if (!index_.contains(QStringLiteral("GLOBAL"))) {
        Outbound global = makeOutbound(QStringLiteral("GLOBAL"), QStringLiteral("Selector"), true);
        global.groupKind = QStringLiteral("select");
        global.members << QStringLiteral("DIRECT") << QStringLiteral("REJECT") << nodeNames << groupList;
        global.chosen = global.members.first();
        add(std::move(global));
    }
    repick();
}

const Outbound* ProxyRegistry::find(const QString& name) const
{
    // The pointer leads into outbounds_ and is valid only until the next build. Unknown names give
    // null, which callers have to check.
    const auto it = index_.constFind(name);
    return it == index_.constEnd() ? nullptr : &outbounds_[*it];
}

ProxyRegistry::SelectResult ProxyRegistry::select(const QString& group, const QString& name)
{
    // A node has an empty groupKind and therefore answers notSelector, as automatic groups do. The
    // old choice stays in place on every result but ok.
    const auto it = index_.constFind(group);
    if (it == index_.constEnd())
        return SelectResult::notFound;
    Outbound& outbound = outbounds_[*it];
    if (outbound.groupKind != QLatin1String("select"))
        return SelectResult::notSelector;
    if (!outbound.members.contains(name))
        return SelectResult::notMember;
    outbound.chosen = name;
    return SelectResult::ok;
}

QString ProxyRegistry::now(const Outbound& outbound) const
{
    if (!outbound.isGroup())
        return {};
    // A relay is represented by its last member: for A, B, C this is C, although chosen holds A.
    // The size is at least 1 after build().
    if (outbound.groupKind == QLatin1String("relay"))
        return outbound.members.value(outbound.members.size() - 1);
    return outbound.chosen;
}

QStringList ProxyRegistry::resolve(const QString& name) const
{
    // The starting name is added even if it is unknown, so the path is never empty and repick()
    // can call last() on it. If G has chosen H and H has chosen N, the path is G, H, N.
    QStringList path;
    QString current = name;
    // Groups cannot loop (the document check refuses loops); the bound only
    // guards against a configuration that slipped past it.
    while (path.size() < 64) {
        const Outbound* outbound = find(current);
        path << current;
        if (!outbound || !outbound->isGroup())
            break;
        current = now(*outbound);
        if (current.isEmpty())
            break;
    }
    return path;
}

void ProxyRegistry::recordDelay(const QString& name, std::optional<int> delay)
{
    const auto it = index_.constFind(name);
    if (it == index_.constEnd())
        return;
    Outbound& outbound = outbounds_[*it];
    // A failure is stored as delay 0, which lastDelay() reads as no value. The eleventh sample
    // pushes out the oldest.
    outbound.history.append({ QDateTime::currentDateTimeUtc(), delay.value_or(0) });
    while (outbound.history.size() > historyLength)
        outbound.history.removeFirst();
    // This has to be set before repick(), which reads it. For a group the value is provisional,
    // since repick() derives a group's liveness from its current member.
    outbound.alive = delay.has_value();
    repick();
}

void ProxyRegistry::repick()
{
    // Nested automatic groups depend on each other's picks; a few rounds
    // settle any nesting the document can hold.
    for (int round = 0; round < 4; ++round) {
        // Each round first chooses members and then refreshes the groups' liveness, so a choice
        // based on a nested group's state sees the result of the round before. Nothing is added to
        // the list here, so the pointers from find() stay valid.
        for (Outbound& group : outbounds_) {
            const QString& kind = group.groupKind;
            if (kind == QLatin1String("url-test") || kind == QLatin1String("smart")) {
                // A member's own latest result comes first. Without one, a nested group takes the
                // delay of the outbound at the end of its path, provided that is alive. An
                // untested node gives nullopt and is no candidate.
                const auto delayOf = [&](const QString& member) -> std::optional<int> {
                    const Outbound* leaf = find(resolve(member).last());
                    const Outbound* direct = find(member);
                    if (direct && direct->lastDelay())
                        return direct->lastDelay();
                    return leaf && leaf->alive ? leaf->lastDelay() : std::nullopt;
                };
                QString best;
                int bestDelay = 0;
                for (const QString& member : std::as_const(group.members)) {
                    const auto delay = delayOf(member);
                    // The strict comparison leaves a tie with the earlier member.
                    if (delay && (best.isEmpty() || *delay < bestDelay)) {
                        best = member;
                        bestDelay = *delay;
                    }
                }
                // The tolerance prevents switching over small differences. With a best delay of
                // 100 and a tolerance of 50, a current member at 120 stays, while one at 160 is
                // replaced. A current member without a delay gives way to any measured one; if
                // none is measured, the choice stays.
                const auto current = delayOf(group.chosen);
                if (!best.isEmpty() && !(current && *current <= bestDelay + group.tolerance))
                    group.chosen = best;
            } else if (kind == QLatin1String("fallback") || kind == QLatin1String("load-balance")) {
                // The first member stands when no member is alive.
                group.chosen = group.members.value(0);
                for (const QString& member : std::as_const(group.members)) {
                    const Outbound* leaf = find(member);
                    if (leaf && leaf->alive) {
                        group.chosen = member;
                        break;
                    }
                }
            }
        }
        for (Outbound& group : outbounds_) {
            if (!group.isGroup())
                continue;
            // A member name that matches no outbound counts as alive.
            const Outbound* leaf = find(now(group));
            group.alive = !leaf || leaf->alive;
        }
    }
}

Json ProxyRegistry::outboundJson(const Outbound& outbound) const
{
    Json history = Json::array();
    for (const Outbound::Sample& sample : outbound.history)
        history.push_back({ { "time", toStd(sample.time.toString(Qt::ISODateWithMs)) }, { "delay", sample.delay } });
    Json entry { { "name", toStd(outbound.name) },
                 { "type", toStd(outbound.type) },
                 { "alive", outbound.alive },
                 { "history", history },
                 { "extra", Json::object() },
                 { "udp", outbound.udp },
                 { "xudp", false },
                 { "tfo", false },
                 { "mptcp", false },
                 { "smux", false } };
    if (outbound.isGroup()) {
        Json all = Json::array();
        for (const QString& member : outbound.members)
            all.push_back(toStd(member));
        entry["now"] = toStd(now(outbound));
        entry["all"] = all;
        entry["hidden"] = outbound.hidden;
        entry["icon"] = toStd(outbound.icon);
        if (!outbound.testUrl.isEmpty())
            entry["testUrl"] = toStd(outbound.testUrl);
    }
    return entry;
}

Json ProxyRegistry::proxiesJson() const
{
    Json map = Json::object();
    for (const Outbound& outbound : outbounds_)
        map[toStd(outbound.name)] = outboundJson(outbound);
    return Json { { "proxies", map } };
}

Json ProxyRegistry::weightsJson(const Outbound& group) const
{
    QList<QPair<QString, double>> weights;
    for (const QString& member : group.members) {
        const Outbound* outbound = find(member);
        const auto delay = outbound ? outbound->lastDelay() : std::nullopt;
        // A delay of 50 weighs 20 and one of 200 weighs 5. Untested or failed members stay in the
        // list with weight 0. lastDelay() returns only positive values, so the division cannot hit
        // zero.
        weights.append({ member, delay ? 1000.0 / *delay : 0.0 });
    }
    // The stable sort keeps members of equal weight in the group's order.
    std::stable_sort(weights.begin(), weights.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    Json list = Json::array();
    for (const auto& [name, weight] : weights)
        list.push_back({ { "Name", toStd(name) }, { "Weight", weight } });
    return Json { { "name", toStd(group.name) }, { "weights", list } };
}

QStringList ProxyRegistry::groupNames() const
{
    QStringList names;
    for (const Outbound& outbound : outbounds_)
        if (outbound.isGroup())
            names << outbound.name;
    return names;
}

} // namespace kestivo::zuvicore
