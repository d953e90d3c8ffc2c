/*
 * Keeps the nodes and their computed cells in two parallel lists, where row i of one belongs to
 * row i of the other. A new list of nodes either resets the model or, when the names match in
 * order, goes through the same cell-by-cell comparison as a state change. Two indexes, from name
 * to rows and of the rows that are groups, let a delay result reach its rows without a scan. The
 * functions passed in supply the cells and delays, so the model reads no application state itself.
 */
#include "views/proxies/proxy_nodes_model.h"

#include "l10n/rows_follow_language.h"
#include "views/proxies/node_sections.h"

namespace kestivo {

ProxyNodesModel::ProxyNodesModel(QString group, QObject* parent)
    : QAbstractListModel(parent)
    , m_group(std::move(group))
{
    rowsFollowLanguage(*this);
}

void ProxyNodesModel::setNodes(const QList<Proxy>& nodes, const std::function<NodeCell(const Proxy&)>& cellOf)
{
    bool sameNames = nodes.size() == m_nodes.size();
    for (qsizetype i = 0; sameNames && i < nodes.size(); ++i)
        sameNames = nodes[i].name == m_nodes[i].name;
    // Without a reset, views keep their delegates and scroll position. The nodes are still
    // replaced and indexed again, since a node may keep its name while its other data changes,
    // including whether it is a group.
    if (sameNames) {
        m_nodes = nodes;
        indexRows();
        refresh(cellOf);
        return;
    }
    // Nodes, cells and indexes are all replaced between begin and end, so a view reading rows at
    // the end of the reset finds them in step.
    beginResetModel();
    m_nodes = nodes;
    m_cells.clear();
    m_cells.reserve(size_t(nodes.size()));
    for (const Proxy& node : nodes)
        m_cells.push_back(cellOf(node));
    indexRows();
    endResetModel();
    Q_EMIT countChanged();
}

void ProxyNodesModel::refresh(const std::function<NodeCell(const Proxy&)>& cellOf)
{
    for (qsizetype i = 0; i < m_nodes.size(); ++i) {
        NodeCell next = cellOf(m_nodes[i]);
        // Relies on there being one cell per node, which setNodes ensures before any row is
        // compared.
        if (next == m_cells[size_t(i)])
            continue;
        m_cells[size_t(i)] = std::move(next);
        changedRow(int(i));
    }
}

void ProxyNodesModel::indexRows()
{
    m_rowsOf.clear();
    m_groupRows.clear();
    m_rowsOf.reserve(m_nodes.size());
    for (qsizetype i = 0; i < m_nodes.size(); ++i) {
        m_rowsOf.insert(m_nodes[i].name, int(i));
        if (isGroupMember(m_nodes[i]))
            m_groupRows.append(int(i));
    }
}

// The row must exist in both lists. An unchanged delay emits nothing, so repeated calls for the
// same row are harmless.
void ProxyNodesModel::updateDelay(int row, const std::function<std::optional<int>(const Proxy&)>& shownDelayOf)
{
    NodeCell& cell = m_cells[size_t(row)];
    if (cell.pseudo)
        return;
    const std::optional<int> next = shownDelayOf(m_nodes[row]);
    if (next == cell.shownDelay)
        return;
    cell.shownDelay = next;
    const QModelIndex at = index(row);
    // Naming the two roles that depend on the delay spares bindings to the others a new read.
    Q_EMIT dataChanged(at, at, { DelayTextRole, BandRole });
}

void ProxyNodesModel::refreshDelays(const std::function<std::optional<int>(const Proxy&)>& shownDelayOf)
{
    for (qsizetype i = 0; i < m_nodes.size(); ++i)
        updateDelay(int(i), shownDelayOf);
}

void ProxyNodesModel::refreshDelaysOf(const QSet<QString>& names,
                                      const std::function<std::optional<int>(const Proxy&)>& shownDelayOf)
{
    // Equal keys lie next to each other in the hash, so the loop stops at the first other key. A
    // name at rows 2 and 7 updates both; an unknown name updates none.
    for (const QString& name : names)
        for (auto it = m_rowsOf.constFind(name); it != m_rowsOf.cend() && it.key() == name; ++it)
            updateDelay(it.value(), shownDelayOf);
    // A nested group shows another node's delay, so it may change although its own name is not
    // among the names.
    for (int row : std::as_const(m_groupRows))
        updateDelay(row, shownDelayOf);
}

int ProxyNodesModel::indexOf(const QString& name) const
{
    // Returns the first match when a name occurs more than once.
    for (qsizetype i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i].name == name)
            return int(i);
    return -1;
}

void ProxyNodesModel::changedRow(int row)
{
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at);
}

int ProxyNodesModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_cells.size());
}

QVariant ProxyNodesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_cells.size()))
        return {};
    const NodeCell& cell = m_cells[size_t(index.row())];
    switch (role) {
    case NameRole:
        return cell.name;
    case LabelRole:
        return cell.label;
    case TypeRole:
        return cell.type;
    case DescRole:
        return cell.desc;
    case DelayTextRole:
        return cell.delayText();
    case BandRole:
        return cell.band();
    case SelectedRole:
        return cell.selected;
    case FavoriteRole:
        return cell.favorite;
    case PinnedRole:
        return cell.pinned;
    case PseudoRole:
        return cell.pseudo;
    default:
        return {};
    }
}

QHash<int, QByteArray> ProxyNodesModel::roleNames() const
{
    return { { NameRole, "name" },         { LabelRole, "label" },         { TypeRole, "type" },
             { DescRole, "desc" },         { DelayTextRole, "delayText" }, { BandRole, "band" },
             { SelectedRole, "selected" }, { FavoriteRole, "favorite" },   { PinnedRole, "pinned" },
             { PseudoRole, "pseudo" } };
}

} // namespace kestivo
