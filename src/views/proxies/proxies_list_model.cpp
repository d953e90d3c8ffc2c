/*
 * Holds the laid-out list items and, in parallel, the content each one shows, and serves both to
 * QML. setLayout() either resets the model or, for an unchanged structure, only compares contents;
 * the refresh methods then report single rows. m_content has one entry per layout item at the same
 * position, and the card indexes hold positions into both, so all of them must be replaced
 * together.
 */
#include "views/proxies/proxies_list_model.h"

#include "l10n/rows_follow_language.h"
#include "views/proxies/node_sections.h"

namespace kestivo {

ProxiesListModel::ProxiesListModel(QObject* parent)
    : QAbstractListModel(parent)
{
    rowsFollowLanguage(*this);
}

ProxiesListModel::Content ProxiesListModel::contentOf(const ProxiesListItem& item, const Inputs& inputs) const
{
    Content content;
    // A gap keeps default content, so comparing it later never reports a change.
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
    // With equal items and heights the rows stay in place, so the view gets dataChanged for
    // altered rows instead of a reset. The layout is still taken over for its offsets and shown
    // nodes.
    if (layout.items == m_layout.items && layout.heights == m_layout.heights) {
        m_layout = std::move(layout);
        indexCards();
        refresh(inputs);
        return;
    }
    beginResetModel();
    m_layout = std::move(layout);
    m_content.clear();
    m_content.reserve(size_t(m_layout.items.size()));
    // The inputs are called only for headers and rows, so an empty layout may come with empty
    // functions.
    for (const ProxiesListItem& item : std::as_const(m_layout.items))
        m_content.push_back(contentOf(item, inputs));
    indexCards();
    endResetModel();
}

void ProxiesListModel::refresh(const Inputs& inputs)
{
    for (qsizetype i = 0; i < m_layout.items.size(); ++i) {
        Content next = contentOf(m_layout.items[i], inputs);
        // Comparing whole contents keeps unchanged rows silent; a changed one is reported without
        // a role list, which means all roles.
        if (next == m_content[size_t(i)])
            continue;
        m_content[size_t(i)] = std::move(next);
        const QModelIndex at = index(int(i));
        Q_EMIT dataChanged(at, at);
    }
}

void ProxiesListModel::indexCards()
{
    // The entries are positions, so they are rebuilt from scratch whenever a layout is set. A node
    // listed under two unfolded groups gets two entries under its name, which is why the hash
    // holds several values per key.
    m_cardsOf.clear();
    m_groupCards.clear();
    for (qsizetype i = 0; i < m_layout.items.size(); ++i) {
        const QList<Proxy>& nodes = m_layout.items[i].nodes;
        for (qsizetype c = 0; c < nodes.size(); ++c) {
            m_cardsOf.insert(nodes[c].name, { int(i), int(c) });
            if (isGroupMember(nodes[c]))
                m_groupCards.append({ int(i), int(c) });
        }
    }
}

bool ProxiesListModel::updateDelay(CardAt at, const std::function<std::optional<int>(const Proxy&)>& shownDelayOf)
{
    auto& cells = m_content[size_t(at.item)].cells;
    if (size_t(at.cell) >= cells.size())
        return false;
    NodeCell& cell = cells[size_t(at.cell)];
    // Pseudo cells keep the delay they were made with; no lookup is made for them.
    if (cell.pseudo)
        return false;
    const auto next = shownDelayOf(m_layout.items[at.item].nodes[at.cell]);
    if (next == cell.shownDelay)
        return false;
    cell.shownDelay = next;
    return true;
}

void ProxiesListModel::refreshDelays(const std::function<std::optional<int>(const Proxy&)>& shownDelayOf)
{
    for (qsizetype i = 0; i < m_layout.items.size(); ++i) {
        bool changed = false;
        // updateDelay() stands before the || so that it runs for every card; the other way round,
        // the first change would skip the rest of the row.
        for (qsizetype c = 0; c < m_layout.items[i].nodes.size(); ++c)
            changed = updateDelay({ int(i), int(c) }, shownDelayOf) || changed;
        if (changed) {
            const QModelIndex at = index(int(i));
            Q_EMIT dataChanged(at, at, { CellsRole });
        }
    }
}

void ProxiesListModel::refreshDelaysOf(const QSet<QString>& names,
                                       const std::function<std::optional<int>(const Proxy&)>& shownDelayOf)
{
    // A set of rows, so three changed cards in one row lead to a single signal.
    QSet<int> changed;
    for (const QString& name : names)
        for (auto it = m_cardsOf.constFind(name); it != m_cardsOf.cend() && it.key() == name; ++it)
            if (updateDelay(it.value(), shownDelayOf))
                changed.insert(it.value().item);
    // Nested groups are looked up on every call, because the changed node's name differs from the
    // name on their card. One already updated above just compares equal here.
    for (const CardAt& at : std::as_const(m_groupCards))
        if (updateDelay(at, shownDelayOf))
            changed.insert(at.item);
    for (int item : std::as_const(changed)) {
        const QModelIndex at = index(item);
        Q_EMIT dataChanged(at, at, { CellsRole });
    }
}

int ProxiesListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: an item has no children, so a valid parent gives zero.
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
