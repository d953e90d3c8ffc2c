#pragma once

// Selectors of the proxies views: groups to show, card columns, the node a
// group finally uses, delays as shown (70 % of the measured value) and node
// descriptions. Families exist once per argument while held.

#include "models/delay_table.h"
#include "models/group.h"
#include "state/holders/state_selectors.h"

#include <QSet>

namespace kestivo {

extern const Selector<GroupNamesState> groupNamesStateProvider;
extern const Selector<ProxiesSelectorState> proxiesSelectorStateProvider;
extern const Selector<ProxiesListSelectorState> proxiesListSelectorStateProvider;
extern const SelectorFamily<ProxyGroupSelectorState, QString> proxyGroupSelectorStateProvider;
extern const Selector<ProxiesActionsState> proxiesActionsStateProvider;
extern const Selector<int> getProxiesColumnsProvider;
extern const SelectorFamily<std::optional<QString>, QString> getProxyNameProvider;
extern const SelectorFamily<std::optional<QString>, QString> getSelectedProxyNameProvider;
extern const SelectorFamily<ProxyCardState, QString> getProxyCardStateProvider;
extern const SelectorFamily<QString, std::optional<QString>> getRealTestUrlProvider;
/// (node name, the group's test address).
extern const SelectorFamily<std::optional<int>, std::pair<QString, std::optional<QString>>> getDelayProvider;
/// (node name, node type).
extern const SelectorFamily<QString, std::pair<QString, QString>> getProxyDescProvider;

/// A positive measured delay as shown: 70 %, at least 1; others unchanged.
std::optional<int> shownDelay(std::optional<int> measured);
/// The node a card stands for, following picks through nested groups; a
/// cycle stops where it closes.
ProxyCardState resolveProxyCard(const QString& name, const QList<Group>& groups,
                                const OrderedMap<QString, QString>& selectedMap);
/// The shown delays of many nodes against one reading of the state (groups,
/// picks, delays and the test address): what getDelayProvider gives one node,
/// without a selector per node.
class ShownDelays {
public:
    ShownDelays() = default;
    ShownDelays(QList<Group> groups, OrderedMap<QString, QString> selectedMap, DelayTable delays);
    /// The current state, for the group's test address.
    static ShownDelays current(HolderContainer& holders, const std::optional<QString>& groupTestUrl = std::nullopt);

    /// A nested group's shown delay is that of the node it resolves to.
    std::optional<int> of(const QString& name) const;
    /// The names whose shown delay follows another node's.
    const QSet<QString>& groupNames() const { return m_groupNames; }
    const QList<Group>& groups() const { return m_groups; }
    const OrderedMap<QString, QString>& selectedMap() const { return m_selectedMap; }

private:
    QList<Group> m_groups;
    OrderedMap<QString, QString> m_selectedMap;
    DelayTable m_delays;
    QSet<QString> m_groupNames;
};

/// Columns for a view width: max(2, ceil(width / 300)), one less for loose,
/// one more for tight.
int proxiesColumns(double width, ProxiesLayout layout);

} // namespace kestivo
