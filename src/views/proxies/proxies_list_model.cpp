#include "views/proxies/proxies_list_model.h"

namespace kestivo {

ProxiesListModel::ProxiesListModel(QObject* parent)
    : QAbstractListModel(parent)
{ }

ProxiesListModel::Content ProxiesListModel::contentOf(const ProxiesListItem& item, const Inputs& inputs) const
{
    Content content;
    if (item.kind == ProxiesListItem::Kind::header) {
        content.header = inputs.headerOf(item.group);
    } else if (item.kind == ProxiesListItem::Kind::row) {
        for (const Proxy& node : item.nodes)
            content.cells.push_back(inputs.cellOf(item.group, node));
    }
    return content;
}

void ProxiesListModel::setLayout(ProxiesListLayout layout, const Inputs& inputs)
{
    if (layout.items == m_layout.items && layout.heights == m_layout.heights) {
        m_layout = std::move(layout);
        refresh(inputs);
        return;
    }
    beginResetModel();
    m_layout = std::move(layout);
    m_content.clear();
    m_content.reserve(size_t(m_layout.items.size()));
    for (const ProxiesListItem& item : std::as_const(m_layout.items))
        m_content.push_back(contentOf(item, inputs));
    endResetModel();
}

void ProxiesListModel::refresh(const Inputs& inputs)
{
    for (qsizetype i = 0; i < m_layout.items.size(); ++i) {
        Content next = contentOf(m_layout.items[i], inputs);
        if (next == m_content[size_t(i)])
            continue;
        m_content[size_t(i)] = std::move(next);
        const QModelIndex at = index(int(i));
        Q_EMIT dataChanged(at, at);
    }
}

void ProxiesListModel::refreshDelays(const std::function<std::optional<int>(const Proxy&)>& shownDelayOf)
{
    for (qsizetype i = 0; i < m_layout.items.size(); ++i) {
        const ProxiesListItem& item = m_layout.items[i];
        bool changed = false;
        auto& cells = m_content[size_t(i)].cells;
        for (qsizetype c = 0; c < item.nodes.size() && size_t(c) < cells.size(); ++c) {
            NodeCell& cell = cells[size_t(c)];
            if (cell.pseudo)
                continue;
            const auto next = shownDelayOf(item.nodes[c]);
            if (next != cell.shownDelay) {
                cell.shownDelay = next;
                changed = true;
            }
        }
        if (changed) {
            const QModelIndex at = index(int(i));
            Q_EMIT dataChanged(at, at, { CellsRole });
        }
    }
}

int ProxiesListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_layout.items.size());
}

QVariant ProxiesListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_layout.items.size()))
        return {};
    const ProxiesListItem& item = m_layout.items[index.row()];
    const Content& content = m_content[size_t(index.row())];
    switch (role) {
    case KindRole:
        switch (item.kind) {
        case ProxiesListItem::Kind::header:
            return QStringLiteral("header");
        case ProxiesListItem::Kind::row:
            return QStringLiteral("row");
        case ProxiesListItem::Kind::gap:
            break;
        }
        return QStringLiteral("gap");
    case GroupRole:
        return item.group;
    case ItemHeightRole:
        return m_layout.heights.value(index.row());
    case CellsRole: {
        QVariantList cells;
        for (const NodeCell& cell : content.cells)
            cells.append(cell.toMap());
        return cells;
    }
    case TypeNameRole:
        return content.header.typeName;
    case ChosenRole:
        return content.header.chosen;
    case ExpandedRole:
        return content.header.expanded;
    default:
        return {};
    }
}

QHash<int, QByteArray> ProxiesListModel::roleNames() const
{
    return { { KindRole, "kind" },        { GroupRole, "group" },       { ItemHeightRole, "itemHeight" },
             { CellsRole, "cells" },      { TypeNameRole, "typeName" }, { ChosenRole, "chosen" },
             { ExpandedRole, "expanded" } };
}

} // namespace kestivo
