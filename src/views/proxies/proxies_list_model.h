#pragma once

// The list style's items as a list model: group headers, gaps and rows of
// cards, each with its fixed height. A state change reports only the rows
// and headers whose content changed.

#include "views/proxies/proxies_list_layout.h"
#include "views/proxies/proxy_node_cell.h"

#include <QAbstractListModel>
#include <QMultiHash>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kestivo {

/// What a group header shows.
struct GroupHeaderInfo {
    QString typeName;
    /// The chosen node; empty for none.
    QString chosen;
    bool expanded = false;
    bool operator==(const GroupHeaderInfo&) const = default;
};

class ProxiesListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the proxies page")

public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        GroupRole,
        ItemHeightRole,
        CellsRole,
        TypeNameRole,
        ChosenRole,
        ExpandedRole,
    };

    explicit ProxiesListModel(QObject* parent = nullptr);

    struct Inputs {
        std::function<NodeCell(const QString& group, const Proxy&)> cellOf;
        std::function<GroupHeaderInfo(const QString& group)> headerOf;
    };
    /// Replaces the items; resets only when the item structure changed.
    void setLayout(ProxiesListLayout layout, const Inputs& inputs);
    void refresh(const Inputs& inputs);
    void refreshDelays(const std::function<std::optional<int>(const Proxy&)>& shownDelayOf);
    /// Only the delays of the cards of the named nodes and of nested groups.
    void refreshDelaysOf(const QSet<QString>& names,
                         const std::function<std::optional<int>(const Proxy&)>& shownDelayOf);

    const ProxiesListLayout& layout() const { return m_layout; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Content {
        std::vector<NodeCell> cells;
        GroupHeaderInfo header;
        bool operator==(const Content&) const = default;
    };
    struct CardAt {
        int item = 0;
        int cell = 0;
    };
    Content contentOf(const ProxiesListItem& item, const Inputs& inputs) const;
    void indexCards();
    /// Sets the card's delay; answers whether it changed.
    bool updateDelay(CardAt at, const std::function<std::optional<int>(const Proxy&)>& shownDelayOf);

    ProxiesListLayout m_layout;
    std::vector<Content> m_content;
    /// Node name -> its cards.
    QMultiHash<QString, CardAt> m_cardsOf;
    /// The cards of nodes that are groups: their delay is another node's.
    QList<CardAt> m_groupCards;
};

} // namespace kestivo
