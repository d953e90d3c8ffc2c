#pragma once

// Makes the node cells of every proxies view from one reading of the state
// per refresh (groups, picks, delays, the current profile's favourites and
// the smart ranks), keeping each name's flag label across refreshes.

#include "views/proxies/proxy_node_cell.h"

#include <QHash>

#include <memory>
#include <optional>

namespace kestivo {

class HolderContainer;
class NodeFavoritesStore;

class NodeCellBuilder {
public:
    NodeCellBuilder(HolderContainer& holders, NodeFavoritesStore& favorites, const SmartRanking& ranking);

    /// Reads the state anew: cells made after it show the current state.
    void read();
    const NodeCellState& state() const { return m_state; }
    /// The cell of a node of the named group; the group and its chosen node
    /// are looked up once for a run of cells of the same group.
    NodeCell cellOf(const QString& group, const Proxy& node);

private:
    HolderContainer& m_holders;
    NodeFavoritesStore& m_favorites;
    const SmartRanking& m_ranking;
    NodeCellState m_state;
    std::optional<Group> m_group;
    QString m_selected;
    /// Node names with their flags: the keyword scan runs once per name.
    std::shared_ptr<QHash<QString, QString>> m_labels = std::make_shared<QHash<QString, QString>>();
};

} // namespace kestivo
