/*
 * Turns the groups, the current profile's picks, the measured delays and the style settings into
 * the values that the proxies views watch. Each selector collects its input nodes when it is built
 * and reads them inside its computation, often through select so that an unrelated edit of the
 * same record is left out. resolveProxyCard follows picks to a final name and shownDelay scales a
 * measurement. Both getDelayProvider and the one-time ShownDelays reading rely on these two, so a
 * single card and a bulk list agree on the same state.
 */
#include "state/holders/proxy_selectors.h"

#include "common/api_fallback.h"
#include "l10n/app_localizations.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"

#include <QSet>

#include <cmath>

namespace kestivo {

using reactive::Computed;
using reactive::Reader;
using reactive::select;

namespace {
// Each call builds a new node. Deriving the names apart from the groups means that a change inside
// a group, such as another selection, does not disturb watchers while the names and their order
// stay the same.
auto groupNamesNode(HolderContainer& c)
{
    return select(c.use(currentGroupsStateProvider), [](const GroupsState& s) {
        QStringList names;
        names.reserve(s.value.size());
        for (const auto& group : s.value)
            names.append(group.name);
        return names;
    });
}

// The query is lowercased once here, and each proxy name is lowercased at the comparison, which
// together make the search ignore case.
auto lowerQueryNode(HolderContainer& c)
{
    return select(c.get(proxiesQueryProvider).node(), [](const QString& q) { return q.toLower(); });
}

// The comparison is exact, case included, so a type spelled differently from the enum's name is
// treated as a plain node.
bool isGroupType(const QString& type)
{
    for (GroupType t : enumValues<GroupType>()) {
        if (enumName(t) == type)
            return true;
    }
    return false;
}
} // namespace

std::optional<int> shownDelay(std::optional<int> measured)
{
    // The product is formed in 64 bits because a large int times 70 would overflow. A delay of 200
    // becomes 140; a delay of 1 becomes 70 / 100 = 0 and is raised to 1, so a positive measurement
    // stays positive. Zero, negative and absent values pass through as they are.
    if (measured && *measured > 0)
        return std::max(1, int(qint64(*measured) * 70 / 100));
    return measured;
}

// Walks from the name through each group's selection until it reaches a name that is no group, a
// group without a selection, or a group already visited. If A picks B and B picks A, the walk goes
// A, B, A and ends with A.
ProxyCardState resolveProxyCard(const QString& name, const QList<Group>& groups,
                                const OrderedMap<QString, QString>& selectedMap)
{
    ProxyCardState state { name, std::nullopt };
    QSet<QString> visited;
    while (!state.proxyName.isEmpty()) {
        const auto group = getGroup(groups, state.proxyName);
        if (!group || visited.contains(state.proxyName))
            break;
        visited.insert(state.proxyName);
        const QString next = group->getCurrentSelectedName(selectedMap.value(state.proxyName));
        // Stopping before the assignment keeps the group's own name as the result instead of an
        // empty one.
        if (next.isEmpty())
            break;
        state.proxyName = next;
    }
    return state;
}

ShownDelays::ShownDelays(QList<Group> groups, OrderedMap<QString, QString> selectedMap, DelayTable delays)
    : m_groups(std::move(groups))
    , m_selectedMap(std::move(selectedMap))
    , m_delays(std::move(delays))
{
    // The names are taken from the member because the parameter has already been moved from. The
    // set makes the group test in of() a hash lookup instead of a search through the list.
    m_groupNames.reserve(m_groups.size());
    for (const Group& group : std::as_const(m_groups))
        m_groupNames.insert(group.name);
}

ShownDelays ShownDelays::current(HolderContainer& holders, const std::optional<QString>& groupTestUrl)
{
    // The address is copied, not bound by reference, because the pointer to the selector is a
    // temporary that ends with this statement. The object built below owns its data and does not
    // follow later changes.
    const QString url = holders.use(getRealTestUrlProvider, groupTestUrl)->get();
    return { holders.get(groupsProvider).state(), holders.use(selectedMapProvider)->get(),
             holders.get(delayDataSourceProvider).state().value(url) };
}

std::optional<int> ShownDelays::of(const QString& name) const
{
    // Resolving a name that is no group would return it unchanged, so the walk is skipped for
    // plain nodes.
    const QString resolved
        = m_groupNames.contains(name) ? resolveProxyCard(name, m_groups, m_selectedMap).proxyName : name;
    return shownDelay(m_delays.value(resolved));
}

int proxiesColumns(double width, ProxiesLayout layout)
{
    // A width of 900 gives 3 columns and 901 gives 4, since a started 300 counts in full. The
    // floor of 2 leaves at least 1 column after the loose layout takes one away.
    const int base = std::max(2, int(std::ceil(width / 300)));
    switch (layout) {
    case ProxiesLayout::loose:
        return base - 1;
    case ProxiesLayout::tight:
        return base + 1;
    case ProxiesLayout::standard:
        break;
    }
    return base;
}

const Selector<GroupNamesState> groupNamesStateProvider { "groupNamesStateProvider", [](HolderContainer& c) {
                                                             auto names = groupNamesNode(c);
                                                             return Computed<GroupNamesState>::make([=](Reader& read) {
                                                                 return GroupNamesState { read(names) };
                                                             });
                                                         } };

const Selector<ProxiesSelectorState> proxiesSelectorStateProvider {
    "proxiesSelectorStateProvider",
    [](HolderContainer& c) {
        auto names = groupNamesNode(c);
        // Narrowed to the group name so that other edits of the profile, such as a new pick, do
        // not count as a change here. Without a profile there is no current group.
        auto currentGroup = select(c.use(currentProfileProvider), [](const std::optional<Profile>& p) {
            return p ? p->currentGroupName : std::nullopt;
        });
        return Computed<ProxiesSelectorState>::make([=](Reader& read) {
            return ProxiesSelectorState { read(names), read(currentGroup) };
        });
    }
};

const Selector<int> getProxiesColumnsProvider { "getProxiesColumnsProvider", [](HolderContainer& c) {
                                                   auto width = c.use(viewWidthProvider);
                                                   // Only the layout is taken from the style, so
                                                   // changing the sort or card type leaves the column
                                                   // count alone.
                                                   auto layout = select(c.get(proxiesStyleSettingProvider).node(),
                                                                        [](const ProxiesStyle& s) { return s.layout; });
                                                   return Computed<int>::make([=](Reader& read) {
                                                       return proxiesColumns(read(width), read(layout));
                                                   });
                                               } };

const Selector<ProxiesListSelectorState> proxiesListSelectorStateProvider {
    "proxiesListSelectorStateProvider",
    [](HolderContainer& c) {
        auto names = groupNamesNode(c);
        auto unfold = c.use(unfoldSetProvider);
        auto style = c.get(proxiesStyleSettingProvider).node();
        auto sortNum = c.get(sortNumProvider).node();
        auto columns = c.use(getProxiesColumnsProvider);
        auto query = lowerQueryNode(c);
        return Computed<ProxiesListSelectorState>::make([=](Reader& read) {
            const ProxiesStyle& s = read(style);
            // The values are matched to the fields by position, so their order must follow the
            // declaration of ProxiesListSelectorState.
            return ProxiesListSelectorState { read(names),   read(unfold),  s.sortType, s.cardType,
                                              read(sortNum), read(columns), read(query) };
        });
    }
};

// Gives one group's card settings together with its proxies after filtering. The proxies keep the
// group's own order; the sort type and sort number are passed along for the receiver and are not
// applied here.
const SelectorFamily<ProxyGroupSelectorState, QString> proxyGroupSelectorStateProvider {
    "proxyGroupSelectorStateProvider",
    [](HolderContainer& c, const QString& groupName) {
        auto style = c.get(proxiesStyleSettingProvider).node();
        auto group = select(c.use(currentGroupsStateProvider),
                            [groupName](const GroupsState& s) { return getGroup(s.value, groupName); });
        auto sortNum = c.get(sortNumProvider).node();
        auto columns = c.use(getProxiesColumnsProvider);
        auto query = lowerQueryNode(c);
        return Computed<ProxyGroupSelectorState>::make([=](Reader& read) {
            const ProxiesStyle& s = read(style);
            const auto& found = read(group);
            const QString& q = read(query);
            // Filled before the group is checked, so an unknown group still yields usable style
            // and column values, with the type Selector and an empty proxy list.
            ProxyGroupSelectorState state {
                found ? found->testUrl : std::nullopt,     s.sortType, s.cardType,   read(sortNum),
                found ? found->type : GroupType::Selector, {},         read(columns)
            };
            if (!found)
                return state;
            const bool isGlobal = groupName == QStringLiteral("GLOBAL");
            for (const Proxy& proxy : found->all) {
                // Internal names are dropped in each group, whatever the query says.
                if (ApiFallback::isInternalName(proxy.name.toStdString()))
                    continue;
                // DIRECT and REJECT are hidden in the GLOBAL group alone; another group that lists
                // them still shows them.
                if (isGlobal && (proxy.name == QStringLiteral("DIRECT") || proxy.name == QStringLiteral("REJECT")))
                    continue;
                // An empty query is contained in any name, so it filters nothing out.
                if (!proxy.name.toLower().contains(q))
                    continue;
                state.proxies.append(proxy);
            }
            return state;
        });
    }
};

const Selector<ProxiesActionsState> proxiesActionsStateProvider {
    "proxiesActionsStateProvider",
    [](HolderContainer& c) {
        auto page = c.get(currentPageLabelProvider).node();
        auto hasProviders
            = select(c.get(providersProvider).node(), [](const QList<ExternalProvider>& p) { return !p.isEmpty(); });
        auto type = select(c.get(proxiesStyleSettingProvider).node(), [](const ProxiesStyle& s) { return s.type; });
        return Computed<ProxiesActionsState>::make([=](Reader& read) {
            return ProxiesActionsState { read(page), read(type), read(hasProviders) };
        });
    }
};

const SelectorFamily<std::optional<QString>, QString> getProxyNameProvider {
    "getProxyNameProvider",
    [](HolderContainer& c, const QString& groupName) {
        return select(c.use(selectedMapProvider), [groupName](const OrderedMap<QString, QString>& map) {
            // Looking up a pointer tells a group without a stored pick, which gives no value, from
            // one whose stored pick is an empty string.
            const QString* pick = map.find(groupName);
            return pick ? std::optional<QString>(*pick) : std::nullopt;
        });
    }
};

const SelectorFamily<std::optional<QString>, QString> getSelectedProxyNameProvider {
    "getSelectedProxyNameProvider",
    [](HolderContainer& c, const QString& groupName) {
        auto pick = c.use(getProxyNameProvider, groupName);
        // Searches the full group list and not the filtered one of currentGroupsStateProvider, so
        // a hidden group can be asked for too.
        auto group = select(c.get(groupsProvider).node(),
                            [groupName](const QList<Group>& groups) { return getGroup(groups, groupName); });
        return Computed<std::optional<QString>>::make([=](Reader& read) -> std::optional<QString> {
            const auto& found = read(group);
            if (!found)
                return std::nullopt;
            // A missing pick is passed on as an empty string and the group decides what that
            // means. The result has a value for each known group, even if the name in it is empty.
            return found->getCurrentSelectedName(read(pick).value_or(QString()));
        });
    }
};

const SelectorFamily<ProxyCardState, QString> getProxyCardStateProvider {
    "getProxyCardStateProvider",
    [](HolderContainer& c, const QString& name) {
        auto groups = c.get(groupsProvider).node();
        auto selected = c.use(selectedMapProvider);
        // The lambda copies the name, so it does not depend on the caller's string.
        return Computed<ProxyCardState>::make(
            [=](Reader& read) { return resolveProxyCard(name, read(groups), read(selected)); });
    }
};

const SelectorFamily<QString, std::optional<QString>> getRealTestUrlProvider {
    "getRealTestUrlProvider",
    [](HolderContainer& c, const std::optional<QString>&) {
        // Every delay is measured and stored against the application's test
        // address; the group's own address only keys the family.
        return select(c.get(appSettingProvider).node(), [](const AppSettingProps& s) { return s.testUrl; });
    }
};

// Resolves the name first and then looks up the delay, so a group shows the delay of its final
// node. If Auto resolves to a node measured at 200 under the test address, asking for Auto gives
// 140.
const SelectorFamily<std::optional<int>, std::pair<QString, std::optional<QString>>> getDelayProvider {
    "getDelayProvider",
    [](HolderContainer& c, const std::pair<QString, std::optional<QString>>& arg) {
        auto testUrl = c.use(getRealTestUrlProvider, arg.second);
        auto card = c.use(getProxyCardStateProvider, arg.first);
        auto delays = c.get(delayDataSourceProvider).node();
        return Computed<std::optional<int>>::make([=](Reader& read) -> std::optional<int> {
            const QString& url = read(testUrl);
            const QString& node = read(card).proxyName;
            // Only this one entry of the delay map matters to this node.
            const DelayMap& map = read(delays);
            // The table for the address is searched by pointer, which avoids copying it; an
            // address without a table gives no delay.
            const DelayTable* inner = map.find(url);
            return shownDelay(inner ? inner->value(node) : std::nullopt);
        });
    }
};

const SelectorFamily<QString, std::pair<QString, QString>> getProxyDescProvider {
    "getProxyDescProvider",
    [](HolderContainer& c, const std::pair<QString, QString>& proxy) {
        auto groups = c.get(groupsProvider).node();
        // The lambda captures by copy, which for the reference c would mean copying the container
        // itself, so a pointer is taken instead. The container must therefore outlive this node.
        auto holders = &c;
        return Computed<QString>::make([=](Reader& read) {
            const auto& [name, type] = proxy;
            if (!isGroupType(type))
                return type;
            const auto group = getGroup(read(groups), name);
            if (!group)
                return type;
            // A smart group that reports no current node gets a fixed localized text, because
            // there is no single node to name.
            if (group->type == GroupType::Smart && group->realNow().isEmpty())
                return type + u'(' + appLocalizations().text(QStringLiteral("smartPerConnection")) + u')';
            // The card selector is fetched here and not in the factory, so plain nodes and unknown
            // groups do not create one. A group without a selection resolves to itself and shows
            // its own name in the brackets.
            const QString resolved = read(holders->use(getProxyCardStateProvider, name)).proxyName;
            return type + u'(' + (resolved.isEmpty() ? QStringLiteral("*") : resolved) + u')';
        });
    }
};

} // namespace kestivo
