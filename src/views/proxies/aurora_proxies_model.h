#pragma once

// The aurora skin's proxies page: one group at a time (the one picked here,
// else the first), a search over node names, and the group's nodes in
// sections (favourites, groups and built-in outbounds, one per country,
// other) as one list of section and node rows, drawn with the skin's palette.

#include "common/reactive.h"
#include "ui/zuvi_palette.h"
#include "views/proxies/delay_testing.h"
#include "views/proxies/node_cell_builder.h"
#include "views/proxies/node_line_picker_model.h"
#include "views/proxies/node_sections.h"
#include "views/proxies/proxies_page_model.h"
#include "views/proxies/proxy_node_cell.h"

#include <QAbstractListModel>
#include <QColor>
#include <QMultiHash>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace kestivo {

class HolderContainer;
class NodeFavoritesStore;
class SmartRanking;

class AuroraProxiesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the aurora skin")
    // String lists are declared as QList<QString>, the same type: QML tooling
    // matches that spelling, not QStringList, with list<string>.
    Q_PROPERTY(QList<QString> groupNames READ groupNames NOTIFY structureChanged FINAL)
    Q_PROPERTY(int shownIndex READ shownIndex NOTIFY structureChanged FINAL)
    Q_PROPERTY(bool empty READ empty NOTIFY structureChanged FINAL)
    Q_PROPERTY(bool noMatch READ noMatch NOTIFY structureChanged FINAL)
    Q_PROPERTY(QString query READ query NOTIFY structureChanged FINAL)
    /// The route picker of the bar; null: no route bar.
    Q_PROPERTY(kestivo::NodeLinePickerModel* lines READ lines CONSTANT FINAL)
    /// What the page says while it has no groups.
    Q_PROPERTY(kestivo::NodeListEmptyStatusModel* emptyStatus READ emptyStatus CONSTANT FINAL)
#define KESTIVO_AURORA_COLOR(role) Q_PROPERTY(QColor role READ role CONSTANT FINAL)
    KESTIVO_AURORA_COLOR(surface)
    KESTIVO_AURORA_COLOR(surfaceAlt)
    KESTIVO_AURORA_COLOR(border)
    KESTIVO_AURORA_COLOR(primary)
    KESTIVO_AURORA_COLOR(onPrimary)
    KESTIVO_AURORA_COLOR(warning)
    KESTIVO_AURORA_COLOR(danger)
    KESTIVO_AURORA_COLOR(textPrimary)
    KESTIVO_AURORA_COLOR(textSecondary)
    KESTIVO_AURORA_COLOR(textDim)
    KESTIVO_AURORA_COLOR(background)
#undef KESTIVO_AURORA_COLOR

public:
    enum Role {
        SectionRole = Qt::UserRole + 1,
        TitleRole,
        NameRole,
        FlagRole,
        IconRole,
        TagRole,
        DelayTextRole,
        BandRole,
        SelectedRole,
        FavoriteRole,
        PinnedRole,
        PseudoRole,
    };

    AuroraProxiesModel(HolderContainer& holders, ProxiesPageActions actions, ZuviPalette palette,
                       QObject* parent = nullptr, NodeFavoritesStore* favorites = nullptr,
                       SmartRanking* ranking = nullptr);
    ~AuroraProxiesModel() override;

    QStringList groupNames() const
    {
        return m_groupNames;
    }
    int shownIndex() const
    {
        return m_shownIndex;
    }
    bool empty() const
    {
        return m_groupNames.isEmpty();
    }
    bool noMatch() const
    {
        return !empty() && m_nodeCount == 0;
    }
    QString query() const;
    NodeLinePickerModel* lines() const
    {
        return m_lines;
    }
    NodeListEmptyStatusModel* emptyStatus() const
    {
        return m_emptyStatus;
    }
    /// Gives the page its route picker (taken as a child); before the page
    /// is shown.
    void setLines(NodeLinePickerModel* lines);

    QColor surface() const
    {
        return QColor::fromRgba(m_palette.surface);
    }
    QColor surfaceAlt() const
    {
        return QColor::fromRgba(m_palette.surfaceAlt);
    }
    QColor border() const
    {
        return QColor::fromRgba(m_palette.border);
    }
    QColor primary() const
    {
        return QColor::fromRgba(m_palette.primary);
    }
    QColor onPrimary() const
    {
        return QColor::fromRgba(m_palette.onPrimary);
    }
    QColor warning() const
    {
        return QColor::fromRgba(m_palette.warning);
    }
    QColor danger() const
    {
        return QColor::fromRgba(m_palette.danger);
    }
    QColor textPrimary() const
    {
        return QColor::fromRgba(m_palette.textPrimary);
    }
    QColor textSecondary() const
    {
        return QColor::fromRgba(m_palette.textSecondary);
    }
    QColor textDim() const
    {
        return QColor::fromRgba(m_palette.textDim);
    }
    QColor background() const
    {
        return QColor::fromRgba(m_palette.bgTop);
    }

    /// The chip of a group was tapped: it is shown and tested.
    Q_INVOKABLE void pickGroup(const QString& name);
    Q_INVOKABLE void setQuery(const QString& text);
    Q_INVOKABLE void selectNode(const QString& node);
    Q_INVOKABLE void testNode(const QString& node);
    Q_INVOKABLE void toggleFavorite(const QString& node);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void structureChanged();

private:
    struct Row {
        bool section = false;
        QString title;
        Proxy node;
        NodeCell cell;
        bool operator==(const Row&) const = default;
    };
    void rebuild();
    /// The group names and the shown group (its ranks fetched if smart).
    void readGroups();
    void resetRows(std::vector<Row> rows);
    void refreshRows();
    /// Updates the rows whose delay differs between the two maps.
    void applyDelayChange(const DelayMap& before, const DelayMap& after);
    /// The rows of the shown group, from the state as it is now.
    std::vector<Row> buildRows();
    std::optional<Group> shownGroup() const;

    HolderContainer& m_holders;
    NodeLinePickerModel* m_lines = nullptr;
    NodeListEmptyStatusModel* m_emptyStatus = nullptr;
    ProxiesPageActions m_actions;
    ZuviPalette m_palette;
    NodeFavoritesStore& m_favorites;
    SmartRanking& m_ranking;
    DelayTester m_tester;
    NodeCellBuilder m_cells;
    QString m_picked;
    QStringList m_groupNames;
    int m_shownIndex = 0;
    int m_nodeCount = 0;
    std::vector<Row> m_rows;
    /// Node name -> its rows.
    QMultiHash<QString, int> m_rowsOf;
    /// The rows of nodes that are groups: their delay is another node's.
    QList<int> m_groupRows;
    std::shared_ptr<reactive::Value<QString>> m_testUrl;
    std::vector<reactive::Subscription> m_watches;
};

/// "<n> ms" in the aurora bands: "good" (primary) below 300, "fair"
/// (warning) below 800, else "poor" (danger); "timeout", "testing",
/// "untested" otherwise.
QString auroraBandName(std::optional<int> shown);

} // namespace kestivo
