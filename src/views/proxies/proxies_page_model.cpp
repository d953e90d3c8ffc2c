/*
 * Drives the proxies page in two styles, one node model per group tab or a single list of groups,
 * from state kept in the holders. Changes arrive through watches: structural ones run rebuild(),
 * selection and rank changes run refreshCells(), and delay changes update only delays. User
 * actions leave through the callbacks in m_actions, the delay tester or the favourites store.
 * m_text must be measured before rebuild() computes heights, and m_cells read before cells are
 * made from it.
 */
#include "views/proxies/proxies_page_model.h"

#include "app/controller/app_controller.h"
#include "app/nodes/node_favorites_store.h"
#include "common/api_fallback.h"
#include "common/async/detached_task.h"
#include "common/constant.h"
#include "common/enum_traits.h"
#include "common/log/common_print.h"
#include "core/facade/mihomo_core.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/proxy_selectors.h"
#include "ui/measure.h"
#include "ui/theme_manager.h"
#include "views/proxies/select_proxy_in_group.h"
#include "views/proxies/smart_ranking.h"

#include <QTimer>

namespace kestivo {

// The callbacks capture the controller by reference, so it must outlive the returned actions and
// whatever holds a copy of them. An empty autoTestGroup is allowed and turns automatic tests off.
ProxiesPageActions proxiesPageActions(AppController& controller, std::function<QCoro::Task<bool>(Group)> autoTestGroup)
{
    return ProxiesPageActions {
        .selectProxy = [&controller](const QString& group, const QString& node,
                                     GroupType type) { selectProxyInGroup(controller, group, node, type); },
        .updateCurrentGroupName
        = [&controller](const QString& group) { controller.proxyChanges().updateCurrentGroupName(group); },
        .updateUnfoldSet
        = [&controller](const OrderedSet<QString>& set) { controller.proxyChanges().updateCurrentUnfoldSet(set); },
        .sortProxies =
            [&controller](const QList<Proxy>& nodes, const std::optional<QString>& testUrl) {
                return controller.proxyChanges().getSortProxies(nodes, testUrl);
            },
        .delayTests = delayTestDeps(controller),
        .autoTestGroup = std::move(autoTestGroup),
        .smartWeights = [&controller](QString group) { return controller.core().smartWeightsRaw(std::move(group)); },
        .log = [](const QString& text) { commonPrint().log(text); },
    };
}

ProxiesPageModel::ProxiesPageModel(HolderContainer& holders, ProxiesPageActions actions, QObject* parent,
                                   NodeFavoritesStore* favorites, SmartRanking* ranking)
    : QObject(parent)
    , m_holders(holders)
    , m_actions(std::move(actions))
    , m_favorites(favorites ? *favorites : NodeFavoritesStore::instance())
    , m_ranking(ranking ? *ranking : SmartRanking::instance())
    , m_tester(m_actions.delayTests)
    , m_cells(holders, m_favorites, m_ranking)
{
    m_emptyStatus = makeNodeListEmptyStatus(holders, this);
    // Comes before the first rebuild(), which computes card and header heights from these
    // measurements.
    measureText(holders.get(themeSettingProvider).state().textScale);
    m_testUrl = holders.use(getRealTestUrlProvider, std::optional<QString>());

    const auto rebuildOnChange = [this](const auto&, const auto&) { rebuild(); };
    m_watches.push_back(reactive::watch(holders.get(proxiesStyleSettingProvider).node(), rebuildOnChange));
    // Cards and headers have fixed heights measured from the text: a new
    // text scale measures them again.
    m_watches.push_back(reactive::watch(
        reactive::select(holders.get(themeSettingProvider).node(), [](const ThemeProps& t) { return t.textScale; }),
        [this](const TextScale&, const TextScale& next) {
            measureText(next);
            rebuild();
        }));
    m_watches.push_back(reactive::watch(holders.use(proxiesSelectorStateProvider), rebuildOnChange));
    m_watches.push_back(reactive::watch(holders.use(proxiesListSelectorStateProvider), rebuildOnChange));
    m_watches.push_back(reactive::watch(holders.get(groupsProvider).node(), rebuildOnChange));
    m_watches.push_back(reactive::watch(m_favorites.changes(), rebuildOnChange));
    // A new selection or rank leaves the listed nodes and their order alone, so recomputing cells
    // and headers is enough.
    m_watches.push_back(
        reactive::watch(holders.use(selectedMapProvider), [this](const auto&, const auto&) { refreshCells(); }));
    m_watches.push_back(reactive::watch(m_ranking.ranks(), [this](const auto&, const auto&) { refreshCells(); }));
    // Delay results take the narrowest path: comparing the two maps limits the update to the nodes
    // that differ.
    m_watches.push_back(
        reactive::watch(holders.get(delayDataSourceProvider).node(),
                        [this](const DelayMap& before, const DelayMap& after) { applyDelayChange(before, after); }));
    m_watches.push_back(reactive::watch(m_testUrl, [this](const auto&, const auto&) { refreshDelays(); }));
    // Fills the models from the present state and sets m_tabStyle, m_groupNames and
    // m_currentIndex, which the tab check at the end of the constructor reads.
    rebuild();

    // Favourites of nodes that are gone are dropped once per page start.
    QSet<QString> names;
    for (const Group& group : holders.get(groupsProvider).state())
        for (const Proxy& node : group.all)
            names.insert(node.name);
    detachTask(m_favorites.prune(holders.get(currentProfileIdProvider).state(), names));
    // Opening the page counts as switching to the current tab.
    if (m_tabStyle && !m_groupNames.isEmpty())
        selectTab(m_currentIndex);
}

ProxiesPageModel::~ProxiesPageModel()
{
    // The search belongs to the page: a page opened later starts unfiltered.
    m_holders.get(proxiesQueryProvider).setValue(QString());
}

// Only stores the scale and the text heights. Cards and headers keep their old heights until
// rebuild() runs, so a caller changing the scale must run it afterwards.
void ProxiesPageModel::measureText(const TextScale& setting)
{
    m_textScale = ThemeManager::effectiveTextScale(setting, defaultTextScaleFactor());
    Measure measure(m_textScale);
    m_text = TextHeights::from(measure);
}

// A non-null picker becomes a child of the page and is destroyed with it.
void ProxiesPageModel::setLines(NodeLinePickerModel* lines)
{
    m_lines = lines;
    if (lines)
        lines->setParent(this);
}

QString ProxiesPageModel::query() const
{
    return m_holders.get(proxiesQueryProvider).state();
}

// The text is kept in the holder, not in the page, so query() and the list state read it from
// there.
void ProxiesPageModel::setQuery(const QString& text)
{
    m_holders.get(proxiesQueryProvider).setValue(text);
}

QString ProxiesPageModel::cardType() const
{
    return enumName(m_cardType);
}

QString ProxiesPageModel::profileId() const
{
    return m_holders.get(currentProfileIdProvider).state().value_or(QString());
}

// Null in list style and when there are no groups. The range check is needed because rebuild()
// sets m_currentIndex to 0 even for an empty m_groupNames.
ProxyNodesModel* ProxiesPageModel::currentNodes() const
{
    if (!m_tabStyle || m_currentIndex < 0 || m_currentIndex >= m_groupNames.size())
        return nullptr;
    return m_tabModels.value(m_groupNames[m_currentIndex]);
}

std::optional<Group> ProxiesPageModel::groupOf(const QString& name) const
{
    return getGroup(m_holders.get(groupsProvider).state(), name);
}

QSet<QString> ProxiesPageModel::favorites() const
{
    return m_favorites.favoritesOf(m_holders.get(currentProfileIdProvider).state());
}

QString ProxiesPageModel::selectedOf(const QString& group) const
{
    return m_holders.use(getSelectedProxyNameProvider, group)->get().value_or(QString());
}

// Sorts first and arranges by favourites afterwards, so the favourites step works on the already
// sorted order.
QList<Proxy> ProxiesPageModel::tabNodes(const QString& group) const
{
    const ProxyGroupSelectorState state = m_holders.use(proxyGroupSelectorStateProvider, group)->get();
    const QList<Proxy> sorted = m_actions.sortProxies(state.proxies, state.testUrl);
    return arrangeNodes<Proxy>([](const Proxy& p) { return p.name; }, favorites(), sorted);
}

QList<Proxy> ProxiesPageModel::listNodes(const Group& group, const QString& query) const
{
    // Unlike the tabs, the list keeps GLOBAL's DIRECT and REJECT.
    QList<Proxy> shown;
    for (const Proxy& node : group.all) {
        if (ApiFallback::isInternalName(node.name))
            continue;
        // Only the node name is lower-cased here, so the query must already be in lower case. An
        // empty query keeps every node that is not internal.
        if (!node.name.toLower().contains(query))
            continue;
        shown.append(node);
    }
    const QList<Proxy> sorted = m_actions.sortProxies(shown, group.testUrl);
    return arrangeNodes<Proxy>([](const Proxy& p) { return p.name; }, favorites(), sorted);
}

// An unknown group gives a blank header, so callers need not check the name first. The values are
// read from the holders on each call, not cached.
GroupHeaderInfo ProxiesPageModel::headerOf(const QString& group) const
{
    const auto found = groupOf(group);
    if (!found)
        return {};
    return { enumName(found->type), selectedOf(group), m_holders.use(unfoldSetProvider)->get().contains(group) };
}

// Recomputes everything derived from style, groups, width and text heights. The metrics come first
// because the layout uses them, and the models are filled before structureChanged() goes out, so a
// listener that reads back sees the new state.
void ProxiesPageModel::rebuild()
{
    const ProxiesStyle style = m_holders.get(proxiesStyleSettingProvider).state();
    const ProxiesSelectorState selector = m_holders.use(proxiesSelectorStateProvider)->get();
    m_tabStyle = style.type == ProxiesType::tab;
    m_cardType = style.cardType;
    m_groupNames = selector.groupNames;
    const int at = selector.currentGroupName ? int(m_groupNames.indexOf(*selector.currentGroupName)) : -1;
    // A missing or unknown current group gives -1 and falls back to the first tab.
    m_currentIndex = std::max(at, 0);
    // Until setViewWidth() has stored a positive width, 420 stands in, so the column count is
    // usable from the first rebuild.
    m_columns = proxiesColumns(m_viewWidth > 0 ? m_viewWidth : 420, style.layout);
    m_cardHeight = proxyCardHeight(m_cardType, m_text);
    m_headerHeight = listHeaderHeight(m_text);

    // Reads the state the cells below are made from; skipping it would build them from the
    // previous state.
    m_cells.read();
    // A copy: a rank fetch answered at once refreshes the cells (and reads
    // the state anew) while the groups are walked.
    const QList<Group> allGroups = m_cells.state().delays.groups();
    for (const Group& group : allGroups)
        ensureRanks(group);
    if (m_tabStyle) {
        // Models of groups that remain are kept, so pointers handed to the view stay valid across
        // a rebuild. Those of vanished groups go through deleteLater(), which leaves them alive
        // until control returns to the event loop.
        for (auto it = m_tabModels.begin(); it != m_tabModels.end();) {
            if (!m_groupNames.contains(it.key())) {
                it.value()->deleteLater();
                it = m_tabModels.erase(it);
            } else {
                ++it;
            }
        }
        for (const QString& name : std::as_const(m_groupNames)) {
            // The lookup inserts a null entry for a new name, and the reference lets the new model
            // be stored in that slot directly.
            ProxyNodesModel*& model = m_tabModels[name];
            if (!model)
                model = new ProxyNodesModel(name, this);
            model->setNodes(tabNodes(name), [&](const Proxy& node) { return m_cells.cellOf(name, node); });
        }
        // Empties the list in tab style. The empty functions are never called, as there are no
        // items to make content for.
        m_list.setLayout({}, {});
    } else {
        const ProxiesListSelectorState list = m_holders.use(proxiesListSelectorStateProvider)->get();
        QList<Group> groups;
        // Names without a matching group are dropped here, as the layout builder expects.
        for (const QString& name : std::as_const(list.groupNames))
            if (const auto group = getGroup(allGroups, name))
                groups.append(*group);
        auto layout = buildProxiesListLayout(
            groups, list.currentUnfoldSet, m_columns, [&](const Group& g) { return listNodes(g, list.query); },
            m_headerHeight, m_cardHeight);
        m_list.setLayout(std::move(layout),
                         { [this](const QString& group, const Proxy& node) { return m_cells.cellOf(group, node); },
                           [this](const QString& group) { return headerOf(group); } });
    }
    Q_EMIT structureChanged();
    // The header offsets may have moved while the scroll position stayed, so the pinned header is
    // worked out again from the last known offset.
    adjustHeader(m_lastScroll);
}

// Recomputes cells and headers for the present rows without touching the layout. Both the tab
// models and the list are visited, whichever style is showing.
void ProxiesPageModel::refreshCells()
{
    m_cells.read();
    for (auto it = m_tabModels.cbegin(); it != m_tabModels.cend(); ++it) {
        const QString name = it.key();
        it.value()->refresh([&](const Proxy& node) { return m_cells.cellOf(name, node); });
    }
    m_list.refresh({ [this](const QString& group, const Proxy& node) { return m_cells.cellOf(group, node); },
                     [this](const QString& group) { return headerOf(group); } });
    // Sent even though m_pinned is unchanged: the pinned header's type, chosen node and expanded
    // state are read live and may differ now.
    Q_EMIT pinnedChanged();
}

// Looks up every card's delay again, for when the test URL itself changed and comparing two delay
// maps would not tell which cards differ. One snapshot serves all lookups.
void ProxiesPageModel::refreshDelays()
{
    const ShownDelays shown = ShownDelays::current(m_holders);
    const auto delayOf = [&shown](const Proxy& node) { return shown.of(node.name); };
    for (ProxyNodesModel* model : std::as_const(m_tabModels))
        model->refreshDelays(delayOf);
    m_list.refreshDelays(delayOf);
}

void ProxiesPageModel::applyDelayChange(const DelayMap& before, const DelayMap& after)
{
    // Only delays stored under the current test URL are compared, so a result recorded for another
    // URL alone ends at the empty check.
    const QString url = m_testUrl->get();
    QSet<QString> names = DelayTable::changedNames(before.value(url), after.value(url));
    if (names.isEmpty())
        return;
    const ShownDelays shown = ShownDelays::current(m_holders);
    const auto delayOf = [&shown](const Proxy& node) { return shown.of(node.name); };
    for (ProxyNodesModel* model : std::as_const(m_tabModels))
        model->refreshDelaysOf(names, delayOf);
    m_list.refreshDelaysOf(names, delayOf);
}

// Only Smart groups have ranks to fetch. It runs for each group on every rebuild, and
// ensureFresh() is given the fetch function rather than a result.
void ProxiesPageModel::ensureRanks(const Group& group)
{
    if (group.type != GroupType::Smart)
        return;
    detachTask(m_ranking.ensureFresh(group.name, m_actions.smartWeights.function(), m_actions.log.function()));
}

ProxyNodesModel* ProxiesPageModel::nodesOf(const QString& group)
{
    return m_tabModels.value(group);
}

// An index out of range is ignored. The signal goes out only when the index moves, but the
// deferred part runs for the current tab too, which the constructor relies on when the page opens.
void ProxiesPageModel::selectTab(int index)
{
    if (index < 0 || index >= m_groupNames.size())
        return;
    // Kept by value for the deferred call, since m_groupNames may have been rebuilt by the time it
    // runs.
    const QString name = m_groupNames[index];
    if (index != m_currentIndex) {
        m_currentIndex = index;
        Q_EMIT structureChanged();
    }
    // After the frame, as the tab's own change lands first.
    QPointer<ProxiesPageModel> self(this);
    QTimer::singleShot(0, this, [self, name] {
        if (!self)
            return;
        self->m_actions.updateCurrentGroupName(name);
        self->startAutoTest(name);
    });
}

// Remembers only the last group whose test returned true, so a failed one is tried again on the
// next visit. After successes on A and then B, going back to A tests it again, because B is now
// the remembered name.
void ProxiesPageModel::startAutoTest(const QString& name)
{
    if (!m_actions.autoTestGroup || name == m_lastAutoTested)
        return;
    const auto group = groupOf(name);
    if (!group)
        return;
    // Captures nothing and takes its data as parameters: those are copied into the coroutine
    // frame, while captures would die with the lambda object at the first suspension. page is a
    // raw pointer written after the await, so the flow must not resume past a destroyed page.
    auto run = [](ProxiesPageModel* page, OwnerWatch owner, QString name, QCoro::Task<bool> test) -> QCoro::Task<> {
        const bool ok = co_await carryFlow(owner, std::move(test));
        if (ok)
            page->m_lastAutoTested = name;
    };
    detachTask(run(this, m_owner.watch(), name, m_actions.autoTestGroup(*group)));
}

// The action needs the group's type, so a name that no longer matches a group is dropped without a
// call.
void ProxiesPageModel::selectNode(const QString& group, const QString& node)
{
    const auto found = groupOf(group);
    if (found)
        m_actions.selectProxy(group, node, found->type);
}

void ProxiesPageModel::testNode(const QString& group, const QString& node)
{
    const auto found = groupOf(group);
    if (!found)
        return;
    for (const Proxy& member : found->all) {
        if (member.name != node)
            continue;
        // The tester, node and URL are passed by value and no page member is used, so the test
        // does not depend on the page once started. If the VPN check answers false, no delay is
        // requested.
        auto run = [](DelayTester tester, Proxy member, std::optional<QString> url) -> QCoro::Task<> {
            const bool go = co_await ensureVpnRunningForLatencyTest();
            if (go)
                co_await tester.proxyDelayTest(member, url);
        };
        detachTask(run(m_tester, member, found->testUrl));
        return;
    }
}

// The name is taken by value because it is used again after the await, when a caller's reference
// could be gone. m_groupTests blocks a second test of the same group while one runs; different
// groups may run side by side.
QCoro::Task<> ProxiesPageModel::delayTestGroup(QString group)
{
    const auto found = groupOf(group);
    if (!found || m_groupTests.contains(group))
        co_return;
    m_groupTests.insert(group);
    co_await carryFlow(m_owner, m_tester.delayTest(found->all, found->testUrl));
    m_groupTests.remove(group);
}

void ProxiesPageModel::testGroup(const QString& group)
{
    detachTask(delayTestGroup(group));
}

// Tests the nodes as the tab shows them, copied before the await because the tab or its model may
// change meanwhile. One flag covers all tabs, so switching tabs during a test does not allow a
// second one. It is raised before the await and lowered after it, with a signal each time.
QCoro::Task<> ProxiesPageModel::delayTestCurrentGroup()
{
    if (m_groupTestRunning || !currentNodes())
        co_return;
    const QList<Proxy> nodes = currentNodes()->nodes();
    const auto group = groupOf(m_groupNames.value(m_currentIndex));
    const std::optional<QString> url = group ? group->testUrl : std::nullopt;
    m_groupTestRunning = true;
    Q_EMIT groupTestChanged();
    co_await carryFlow(m_owner, m_tester.delayTest(nodes, url));
    m_groupTestRunning = false;
    Q_EMIT groupTestChanged();
}

void ProxiesPageModel::testCurrentGroup()
{
    detachTask(delayTestCurrentGroup());
}

void ProxiesPageModel::toggleUnfold(const QString& group)
{
    // Works on a copy and hands the whole new set to the action; the page's own layout is not
    // changed here.
    OrderedSet<QString> next = m_holders.use(unfoldSetProvider)->get();
    if (next.contains(group))
        next.remove(group);
    else
        next.insert(group);
    m_actions.updateUnfoldSet(next);
}

void ProxiesPageModel::toggleFavorite(const QString& node)
{
    detachTask(m_favorites.toggle(m_holders.get(currentProfileIdProvider).state(), node));
}

void ProxiesPageModel::requestFavoriteMenu(const QString& node)
{
    // Without a current profile or a name there is nothing to mark.
    if (node.isEmpty() || !m_holders.get(currentProfileIdProvider).state())
        return;
    Q_EMIT favoriteMenuRequested(node, favorites().contains(node));
}

// A group not in m_groupNames is treated as the first one, and a position without a header, as in
// tab style, gives 0.
qreal ProxiesPageModel::locateInList(const QString& group) const
{
    const ProxiesListLayout& layout = m_list.layout();
    const qsizetype k = std::max<qsizetype>(m_groupNames.indexOf(group), 0);
    if (k >= layout.headerOffsets.size())
        return 0;
    // Uses the shown nodes rather than the group's full list, so that positions match the filtered
    // and sorted rows. A folded group has no entry and gives an empty list.
    QStringList names;
    for (const Proxy& node : layout.shownNodes.value(group))
        names.append(node.name);
    return layout.headerOffsets[k] + kProxiesGap
        + scrollToSelectedOffset(names, selectedOf(group), m_columns, m_cardHeight);
}

qreal ProxiesPageModel::locateInTab() const
{
    const ProxyNodesModel* nodes = currentNodes();
    if (!nodes)
        return 0;
    // Taken from the model, so the order is the one on screen, favourites included.
    QStringList names;
    for (const Proxy& node : nodes->nodes())
        names.append(node.name);
    return scrollToSelectedOffset(names, selectedOf(nodes->group()), m_columns, m_cardHeight) + 16;
}

void ProxiesPageModel::adjustHeader(qreal scrollOffset)
{
    // Stored even when the pinned header stays the same, because rebuild() starts again from this
    // value.
    m_lastScroll = scrollOffset;
    const auto next = pinnedHeader(m_list.layout().headerOffsets, scrollOffset, m_headerHeight);
    if (next == m_pinned)
        return;
    m_pinned = next;
    Q_EMIT pinnedChanged();
}

QString ProxiesPageModel::pinnedGroup() const
{
    const QStringList names = m_holders.use(proxiesListSelectorStateProvider)->get().groupNames;
    // The names may have become fewer since the offset was last applied: index 5 with three names
    // falls back to 0. A negative index, meaning no header is pinned, passes through and gives an
    // empty name.
    const int index = m_pinned.currentIndex < names.size() ? m_pinned.currentIndex : 0;
    return index >= 0 && !names.isEmpty() ? names[index] : QString();
}

QString ProxiesPageModel::pinnedTypeName() const
{
    return headerOf(pinnedGroup()).typeName;
}

QString ProxiesPageModel::pinnedChosen() const
{
    return headerOf(pinnedGroup()).chosen;
}

bool ProxiesPageModel::pinnedExpanded() const
{
    return headerOf(pinnedGroup()).expanded;
}

void ProxiesPageModel::setViewWidth(qreal width)
{
    if (qFuzzyCompare(width, m_viewWidth))
        return;
    m_viewWidth = width;
    // Width affects the layout only through the column count, so a resize that keeps the count
    // just stores the new width and leaves the models alone.
    const int columns = proxiesColumns(width, m_holders.get(proxiesStyleSettingProvider).state().layout);
    if (columns != m_columns)
        rebuild();
}

} // namespace kestivo
