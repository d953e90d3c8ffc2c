#pragma once

// Selectors of the proxies views: groups to show, card columns, the node a
// group finally uses, delays as shown (70 % of the measured value) and node
// descriptions. Families exist once per argument while held.

#include "providers/state_selectors.h"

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
/// Columns for a view width: max(2, ceil(width / 300)), one less for loose,
/// one more for tight.
int proxiesColumns(double width, ProxiesLayout layout);

} // namespace kestivo
