#pragma once

// The proxies page: the groups of the current mode in tabs (a grid of cards
// for the current group) or in one list with pinned headers, node picks,
// delay tests of one node or a whole group, favourites first and the ranks
// of smart groups. Everything it shows comes from the state holders; every
// change goes out through the actions it is given.

#include "common/async/owner_token.h"
#include "common/reactive.h"
#include "common/required.h"
#include "models/app_state.h"
#include "views/proxies/delay_testing.h"
#include "views/proxies/node_cell_builder.h"
#include "views/proxies/node_line_picker_model.h"
#include "views/proxies/node_list_empty_status_model.h"
#include "views/proxies/proxies_list_model.h"
#include "views/proxies/proxy_card_metrics.h"
#include "views/proxies/proxy_nodes_model.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <vector>

namespace kestivo {

class AppController;
class HolderContainer;
class NodeFavoritesStore;
class SmartRanking;

/// What the page changes, through the controller in the application.
struct ProxiesPageActions {
    Required<void(const QString& group, const QString& node, GroupType type)> selectProxy;
    Required<void(const QString& group)> updateCurrentGroupName;
    Required<void(const OrderedSet<QString>& unfolded)> updateUnfoldSet;
    /// The style's order (none, by delay, by name) for the group's address.
    Required<QList<Proxy>(const QList<Proxy>& nodes, const std::optional<QString>& testUrl)> sortProxies;
    DelayTestDeps delayTests;
    /// The automatic test of a group opened in a tab; true when it ran.
    // optional: an opened group is not tested when empty (the application may have no automatic latency test)
    std::function<QCoro::Task<bool>(Group group)> autoTestGroup = {};
    /// The core's weights of a smart group.
    Required<QCoro::Task<std::optional<Json>>(QString group)> smartWeights;
    Required<void(const QString&)> log;
};

/// The actions of the application's controller and its core; autoTestGroup
/// is the home's automatic latency test where the application has one.
ProxiesPageActions proxiesPageActions(AppController& controller,
                                      std::function<QCoro::Task<bool>(Group)> autoTestGroup = {});

class ProxiesPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the proxies route")
    Q_PROPERTY(bool tabStyle READ tabStyle NOTIFY structureChanged FINAL)
    // String lists are declared as QList<QString>, the same type: QML tooling
    // matches that spelling, not QStringList, with list<string>.
    Q_PROPERTY(QList<QString> groupNames READ groupNames NOTIFY structureChanged FINAL)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY structureChanged FINAL)
    Q_PROPERTY(bool empty READ empty NOTIFY structureChanged FINAL)
    Q_PROPERTY(int columns READ columns NOTIFY structureChanged FINAL)
    Q_PROPERTY(qreal cardHeight READ cardHeight NOTIFY structureChanged FINAL)
    Q_PROPERTY(qreal headerHeight READ headerHeight NOTIFY structureChanged FINAL)
    /// The text scale the heights were measured with.
    Q_PROPERTY(qreal textScale READ textScale NOTIFY structureChanged FINAL)
    Q_PROPERTY(QString cardType READ cardType NOTIFY structureChanged FINAL)
    Q_PROPERTY(QString profileId READ profileId NOTIFY structureChanged FINAL)
    Q_PROPERTY(kestivo::ProxyNodesModel* currentNodes READ currentNodes NOTIFY structureChanged FINAL)
    Q_PROPERTY(kestivo::ProxiesListModel* listModel READ listModel CONSTANT FINAL)
    Q_PROPERTY(int pinnedIndex READ pinnedIndex NOTIFY pinnedChanged FINAL)
    Q_PROPERTY(qreal pinnedOffset READ pinnedOffset NOTIFY pinnedChanged FINAL)
    Q_PROPERTY(QString pinnedGroup READ pinnedGroup NOTIFY pinnedChanged FINAL)
    Q_PROPERTY(QString pinnedTypeName READ pinnedTypeName NOTIFY pinnedChanged FINAL)
    Q_PROPERTY(QString pinnedChosen READ pinnedChosen NOTIFY pinnedChanged FINAL)
    Q_PROPERTY(bool pinnedExpanded READ pinnedExpanded NOTIFY pinnedChanged FINAL)
    Q_PROPERTY(bool groupTestRunning READ groupTestRunning NOTIFY groupTestChanged FINAL)
    Q_PROPERTY(QString query READ query NOTIFY structureChanged FINAL)
    /// The route picker of the bar; null: no route bar.
    Q_PROPERTY(kestivo::NodeLinePickerModel* lines READ lines CONSTANT FINAL)
    /// What the page says while it has no groups.
    Q_PROPERTY(kestivo::NodeListEmptyStatusModel* emptyStatus READ emptyStatus CONSTANT FINAL)

public:
    ProxiesPageModel(HolderContainer& holders, ProxiesPageActions actions, QObject* parent = nullptr,
                     NodeFavoritesStore* favorites = nullptr, SmartRanking* ranking = nullptr);
    ~ProxiesPageModel() override;

    bool tabStyle() const { return m_tabStyle; }
    QStringList groupNames() const { return m_groupNames; }
    int currentIndex() const { return m_currentIndex; }
    bool empty() const { return m_groupNames.isEmpty(); }
    int columns() const { return m_columns; }
    qreal cardHeight() const { return m_cardHeight; }
    qreal headerHeight() const { return m_headerHeight; }
    qreal textScale() const { return m_textScale; }
    QString cardType() const;
    QString profileId() const;
    ProxyNodesModel* currentNodes() const;
    ProxiesListModel* listModel() { return &m_list; }
    int pinnedIndex() const { return m_pinned.currentIndex; }
    qreal pinnedOffset() const { return m_pinned.offset; }
    QString pinnedGroup() const;
    QString pinnedTypeName() const;
    QString pinnedChosen() const;
    bool pinnedExpanded() const;
    bool groupTestRunning() const { return m_groupTestRunning; }
    QString query() const;
    NodeLinePickerModel* lines() const { return m_lines; }
    NodeListEmptyStatusModel* emptyStatus() const { return m_emptyStatus; }
    /// Gives the page its route picker (taken as a child); before the page
    /// is shown.
    void setLines(NodeLinePickerModel* lines);

    /// The search over node names (shared with the other proxies pages).
    Q_INVOKABLE void setQuery(const QString& text);

    /// The tab at index becomes the current group (recorded after the frame)
    /// and is tested unless its last automatic test succeeded.
    Q_INVOKABLE void selectTab(int index);
    Q_INVOKABLE void selectNode(const QString& group, const QString& node);
    /// The tapped delay of one node.
    Q_INVOKABLE void testNode(const QString& group, const QString& node);
    /// The delay test of a list header: every node of the group, one run
    /// at a time per group.
    Q_INVOKABLE void testGroup(const QString& group);
    /// The floating button: the nodes the current tab shows.
    Q_INVOKABLE void testCurrentGroup();
    Q_INVOKABLE void toggleUnfold(const QString& group);
    Q_INVOKABLE void toggleFavorite(const QString& node);
    /// A long press on a node: the page offers adding or removing it.
    Q_INVOKABLE void requestFavoriteMenu(const QString& node);
    /// The list's scroll offset that brings the group's chosen node below
    /// the pinned header.
    Q_INVOKABLE qreal locateInList(const QString& group) const;
    /// The grid's scroll offset of the current group's chosen node.
    Q_INVOKABLE qreal locateInTab() const;
    /// Places the pinned header for the list's scroll offset.
    Q_INVOKABLE void adjustHeader(qreal scrollOffset);
    /// Cards per row for the page's width (also stored as the view width).
    Q_INVOKABLE void setViewWidth(qreal width);

    /// The nodes a group's tab shows (sorted, favourites first).
    ProxyNodesModel* nodesOf(const QString& group);
    /// The run of the floating button (the tests await it).
    QCoro::Task<> delayTestCurrentGroup();
    QCoro::Task<> delayTestGroup(QString group);

Q_SIGNALS:
    void structureChanged();
    void pinnedChanged();
    void groupTestChanged();
    void favoriteMenuRequested(const QString& node, bool favorite);

private:
    void rebuild();
    /// The text heights under the setting's text scale.
    void measureText(const TextScale& setting);
    void refreshCells();
    void refreshDelays();
    /// Updates the cards whose delay differs between the two maps.
    void applyDelayChange(const DelayMap& before, const DelayMap& after);
    std::optional<Group> groupOf(const QString& name) const;
    QList<Proxy> tabNodes(const QString& group) const;
    QList<Proxy> listNodes(const Group& group, const QString& query) const;
    QString selectedOf(const QString& group) const;
    GroupHeaderInfo headerOf(const QString& group) const;
    QSet<QString> favorites() const;
    void ensureRanks(const Group& group);
    void startAutoTest(const QString& group);

    HolderContainer& m_holders;
    NodeLinePickerModel* m_lines = nullptr;
    NodeListEmptyStatusModel* m_emptyStatus = nullptr;
    ProxiesPageActions m_actions;
    NodeFavoritesStore& m_favorites;
    SmartRanking& m_ranking;
    DelayTester m_tester;
    NodeCellBuilder m_cells;
    TextHeights m_text;
    qreal m_textScale = 1;

    bool m_tabStyle = true;
    QStringList m_groupNames;
    int m_currentIndex = 0;
    int m_columns = 2;
    qreal m_cardHeight = 0;
    qreal m_headerHeight = 0;
    ProxyCardType m_cardType = ProxyCardType::expand;
    QHash<QString, ProxyNodesModel*> m_tabModels;
    ProxiesListModel m_list;
    ProxiesListHeaderSelectorState m_pinned;
    qreal m_lastScroll = 0;
    QString m_lastAutoTested;
    QSet<QString> m_groupTests;
    bool m_groupTestRunning = false;
    std::vector<reactive::Subscription> m_watches;
    std::shared_ptr<reactive::Value<QString>> m_testUrl;
    qreal m_viewWidth = 0;
    OwnerToken m_owner;
};

} // namespace kestivo
