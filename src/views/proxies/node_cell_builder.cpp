/*
 * Makes node cells from a snapshot of the state: read() takes it and cellOf() uses it. Call read()
 * before each round of cells, since it renews delays and favourites and drops the cached group.
 */
#include "views/proxies/node_cell_builder.h"

#include "app/nodes/node_favorites_store.h"
#include "common/region_label.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/holder_container.h"

namespace kestivo {

NodeCellBuilder::NodeCellBuilder(HolderContainer& holders, NodeFavoritesStore& favorites, const SmartRanking& ranking)
    : m_holders(holders)
    , m_favorites(favorites)
    , m_ranking(ranking)
{ }

void NodeCellBuilder::read()
{
    m_group.reset();
    m_state.delays = ShownDelays::current(m_holders);
    m_state.favorites = m_favorites.favoritesOf(m_holders.get(currentProfileIdProvider).state());
    m_state.ranking = &m_ranking;
    HolderContainer* holders = &m_holders;
    m_state.groupDesc = [holders](const Proxy& node) {
        return holders->use(getProxyDescProvider, std::pair(node.name, node.type))->get();
    };
    // The lambda shares ownership of the label table, so a copy of the state does not depend on
    // the builder for it.
    m_state.labelOf = [labels = m_labels](const QString& name) {
        auto it = labels->constFind(name);
        if (it == labels->cend())
            it = labels->insert(name, withNodeFlag(name));
        return *it;
    };
}

NodeCell NodeCellBuilder::cellOf(const QString& group, const Proxy& node)
{
    // Cells that arrive group by group cost one lookup per group; the order A, B, A costs three.
    if (!m_group || m_group->name != group) {
        m_group = getGroup(m_state.delays.groups(), group).value_or(Group {});
        m_selected = m_holders.use(getSelectedProxyNameProvider, group)->get().value_or(QString());
    }
    return nodeCell(m_state, *m_group, m_selected, node);
}

} // namespace kestivo
