#pragma once

// The nodes of one shown group as a list model for a grid or list of cards.
// A new node list replaces the rows; a state change (a delay, the chosen
// node, a favourite) changes only the rows whose cell differs.

#include "views/proxies/proxy_node_cell.h"

#include <QAbstractListModel>
#include <QMultiHash>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kestivo {

class ProxyNodesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the proxies page")
    Q_PROPERTY(QString group READ group CONSTANT FINAL)
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        LabelRole,
        TypeRole,
        DescRole,
        DelayTextRole,
        BandRole,
        SelectedRole,
        FavoriteRole,
        PinnedRole,
        PseudoRole,
    };

    explicit ProxyNodesModel(QString group, QObject* parent = nullptr);

    QString group() const { return m_group; }
    int count() const { return int(m_nodes.size()); }
    const QList<Proxy>& nodes() const { return m_nodes; }
    const NodeCell& cell(int row) const { return m_cells[size_t(row)]; }

    /// New rows; the model resets only when the names or their order change.
    void setNodes(const QList<Proxy>& nodes, const std::function<NodeCell(const Proxy&)>& cellOf);
    /// Recomputes every cell; rows whose cell changed are reported.
    void refresh(const std::function<NodeCell(const Proxy&)>& cellOf);
    /// Only the delays of every row: cheaper than a full refresh.
    void refreshDelays(const std::function<std::optional<int>(const Proxy&)>& shownDelayOf);
    /// Only the delays of the rows of the named nodes and of nested groups
    /// (the frequent change: one result touches one row, whatever the size
    /// of the group).
    void refreshDelaysOf(const QSet<QString>& names,
                         const std::function<std::optional<int>(const Proxy&)>& shownDelayOf);
    /// The row of a node, or -1.
    Q_INVOKABLE int indexOf(const QString& name) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    void changedRow(int row);
    void updateDelay(int row, const std::function<std::optional<int>(const Proxy&)>& shownDelayOf);
    void indexRows();

    QString m_group;
    QList<Proxy> m_nodes;
    std::vector<NodeCell> m_cells;
    /// Node name -> its rows.
    QMultiHash<QString, int> m_rowsOf;
    /// The rows of nodes that are groups: their delay is another node's.
    QList<int> m_groupRows;
};

} // namespace kestivo
