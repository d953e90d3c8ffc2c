/*
 * Builds the rows of one proxy group, section headers and nodes in a single flat list, and keeps
 * them in step with the shared state. Changes that can alter which rows exist or their order
 * rebuild the whole model; others compare freshly built rows with the old ones and signal just the
 * differences, and a delay change touches only the rows concerned. User actions write to the
 * holders, stores or actions and mostly leave the rows alone, which follow through the watches.
 * Lookups from node name to row are positions in the row list, so they are remade with each reset.
 */
#include "views/proxies/aurora_proxies_model.h"

#include "app/nodes/node_favorites_store.h"
#include "common/async/detached_task.h"
#include "common/region_label.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"
#include "l10n/rows_follow_language.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/proxy_selectors.h"
#include "views/proxies/delay_band.h"
#include "views/proxies/smart_ranking.h"

namespace kestivo {

// The switch has no default, so a compiler can warn when a band is added without a name here; poor
// leaves it to reach the final return.
QString auroraBandName(std::optional<int> shown)
{
    switch (auroraDelayBand(shown)) {
    case DelayBand::untested:
        return QStringLiteral("untested");
    case DelayBand::testing:
        return QStringLiteral("testing");
    case DelayBand::timeout:
        return QStringLiteral("timeout");
    case DelayBand::good:
        return QStringLiteral("good");
    case DelayBand::fair:
        return QStringLiteral("fair");
    case DelayBand::poor:
        break;
    }
    return QStringLiteral("poor");
}

namespace {

// The count is that of the nodes in this section, so a search that hides nodes lowers it. The
// title is stored in the row as finished text, hence the refresh on a language change.
QString sectionTitle(const NodeSection& section)
{
    const auto& texts = appLocalizations();
    QString title;
    switch (section.kind) {
    case NodeSectionKind::favorites:
        title = QStringLiteral("★ ") + texts.text(QStringLiteral("nodeFavoriteAdd"));
        break;
    case NodeSectionKind::groups:
        title = texts.text(QStringLiteral("proxyGroup"));
        break;
    case NodeSectionKind::country:
        title = locationLabel(section.countryCode);
        break;
    case NodeSectionKind::other:
        title = texts.text(QStringLiteral("other"));
        break;
    }
    return title + QStringLiteral("  ·  ")
        + texts.text(QStringLiteral("nodeCountLabel"), { QString::number(section.nodes.size()) });
}

/// The smart rank or the nested group's description as the cell has them,
/// else the node's type in capitals.
QString auroraTag(const Group& group, const NodeCell& cell, const Proxy& node)
{
    // In a smart group a description equal to the type means there is no rank to show, so "Trojan"
    // on a "Trojan" node becomes "TROJAN". In other groups only a nested group keeps its
    // description.
    const bool described
        = group.type == GroupType::Smart ? cell.desc != node.type : isGroupMember(node) && !cell.desc.isEmpty();
    return described ? cell.desc : node.type.toUpper();
}

} // namespace

// The tester and the cell builder are made from members set earlier in the list, so the
// declaration order in the class matters: m_actions, m_favorites and m_ranking must come before
// m_tester and m_cells.
AuroraProxiesModel::AuroraProxiesModel(HolderContainer& holders, ProxiesPageActions actions, ZuviPalette palette,
                                       QObject* parent, NodeFavoritesStore* favorites, SmartRanking* ranking)
    : QAbstractListModel(parent)
    , m_holders(holders)
    , m_actions(std::move(actions))
    , m_palette(palette)
    , m_favorites(favorites ? *favorites : NodeFavoritesStore::instance())
    , m_ranking(ranking ? *ranking : SmartRanking::instance())
    , m_tester(m_actions.delayTests)
    , m_cells(holders, m_favorites, m_ranking)
{
    m_emptyStatus = makeNodeListEmptyStatus(holders, this);
    m_testUrl = holders.use(getRealTestUrlProvider, std::optional<QString>());
    // Groups, search, style, sorting and favourites can add, drop or move rows, so these go
    // straight to a full reset.
    const auto rebuildOnChange = [this](const auto&, const auto&) { rebuild(); };
    m_watches.push_back(reactive::watch(holders.use(currentGroupsStateProvider), rebuildOnChange));
    m_watches.push_back(reactive::watch(holders.get(proxiesQueryProvider).node(), rebuildOnChange));
    m_watches.push_back(reactive::watch(holders.get(proxiesStyleSettingProvider).node(), rebuildOnChange));
    m_watches.push_back(reactive::watch(holders.get(sortNumProvider).node(), rebuildOnChange));
    m_watches.push_back(reactive::watch(m_favorites.changes(), rebuildOnChange));
    // These usually change what a row shows and not which rows there are, so the rows are compared
    // first and the view is reset only if needed.
    const auto refresh = [this](const auto&, const auto&) { refreshRows(); };
    m_watches.push_back(reactive::watch(holders.get(groupsProvider).node(), refresh));
    m_watches.push_back(reactive::watch(holders.use(selectedMapProvider), refresh));
    m_watches.push_back(
        reactive::watch(holders.get(delayDataSourceProvider).node(),
                        [this](const DelayMap& before, const DelayMap& after) { applyDelayChange(before, after); }));
    m_watches.push_back(reactive::watch(m_ranking.ranks(), refresh));
    // Section titles are worded as the rows are built; delay texts as read.
    connect(&Localization::instance(), &Localization::languageChanged, this, &AuroraProxiesModel::refreshRows);
    rowsFollowLanguage(*this);
    rebuild();

    // Names come from every group, not from the shown one or the search result; otherwise a
    // favourite that lives in another group would be missing from the set given to prune.
    QSet<QString> names;
    for (const Group& group : holders.get(groupsProvider).state())
        for (const Proxy& node : group.all)
            names.insert(node.name);
    detachTask(m_favorites.prune(holders.get(currentProfileIdProvider).state(), names));
}

AuroraProxiesModel::~AuroraProxiesModel()
{
    // The search text lives in the shared holders and would outlast the page, so the next one
    // would open already filtered.
    m_holders.get(proxiesQueryProvider).setValue(QString());
}

void AuroraProxiesModel::setLines(NodeLinePickerModel* lines)
{
    // A later call replaces the pointer, but the earlier picker stays a child until this model is
    // destroyed.
    m_lines = lines;
    if (lines)
        lines->setParent(this);
}

QString AuroraProxiesModel::query() const
{
    return m_holders.get(proxiesQueryProvider).state();
}

// The picked name is kept even when no group has it. With "B" picked and only "A" and "C" present,
// "A" is shown; once "B" returns it is shown again. Empty only when there are no groups.
std::optional<Group> AuroraProxiesModel::shownGroup() const
{
    const QList<Group>& groups = m_holders.use(currentGroupsStateProvider)->get().value;
    if (groups.isEmpty())
        return std::nullopt;
    for (const Group& group : groups)
        if (group.name == m_picked)
            return group;
    return groups.first();
}

std::vector<AuroraProxiesModel::Row> AuroraProxiesModel::buildRows()
{
    std::vector<Row> rows;
    const auto group = shownGroup();
    if (!group)
        return rows;
    // Must come before state() and cellOf below, which work from what is read here.
    m_cells.read();
    const ProxyGroupSelectorState selector = m_holders.use(proxyGroupSelectorStateProvider, group->name)->get();
    const QList<Proxy> ordered = m_actions.sortProxies(selector.proxies, selector.testUrl);
    // Nodes are sorted first and then divided. Each section adds one header row before its nodes,
    // so sections of 1 and 3 nodes give 6 rows.
    for (const NodeSection& section : sectionNodes(ordered, m_cells.state().favorites)) {
        rows.push_back({ true, sectionTitle(section), {}, {} });
        for (const Proxy& node : section.nodes) {
            NodeCell cell = m_cells.cellOf(group->name, node);
            // The tag replaces the description after auroraTag has looked at the original. TagRole
            // then returns it directly, and the row comparison sees a changed tag.
            cell.desc = auroraTag(*group, cell, node);
            rows.push_back({ false, {}, node, cell });
        }
    }
    return rows;
}

void AuroraProxiesModel::readGroups()
{
    const QList<Group>& groups = m_holders.use(currentGroupsStateProvider)->get().value;
    m_groupNames.clear();
    for (const Group& group : groups)
        m_groupNames.append(group.name);
    const auto group = shownGroup();
    // -1 when there is no group to show.
    m_shownIndex = group ? int(m_groupNames.indexOf(group->name)) : -1;
    // Runs on its own; new ranks reach the rows later through the watch on ranks().
    if (group && group->type == GroupType::Smart)
        detachTask(m_ranking.ensureFresh(group->name, m_actions.smartWeights.function(), m_actions.log.function()));
}

// Rows, count and lookups change together between begin and end of the reset. For header, A,
// header, B with B a nested group, the count is 2, A maps to row 1, B to row 3, and m_groupRows
// holds 3. The structure signal comes last, so whoever reads the properties on it finds the new
// values.
void AuroraProxiesModel::resetRows(std::vector<Row> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_nodeCount = int(std::count_if(m_rows.cbegin(), m_rows.cend(), [](const Row& r) { return !r.section; }));
    m_rowsOf.clear();
    m_groupRows.clear();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].section)
            continue;
        m_rowsOf.insert(m_rows[i].node.name, int(i));
        if (isGroupMember(m_rows[i].node))
            m_groupRows.append(int(i));
    }
    endResetModel();
    Q_EMIT structureChanged();
}

// The groups are read first, because the signal sent by resetRows also announces the group names
// and the shown index.
void AuroraProxiesModel::rebuild()
{
    readGroups();
    resetRows(buildRows());
}

void AuroraProxiesModel::refreshRows()
{
    std::vector<Row> next = buildRows();
    // Rows count as the same when kind and node name agree at each position. A header with a new
    // title or a node with a new delay is then updated in place, which spares the view a reset and
    // the loss of its scroll position.
    bool sameRows = next.size() == m_rows.size();
    for (size_t i = 0; sameRows && i < next.size(); ++i)
        sameRows = next[i].section == m_rows[i].section && next[i].node.name == m_rows[i].node.name;
    if (!sameRows) {
        readGroups();
        resetRows(std::move(next));
        return;
    }
    for (size_t i = 0; i < next.size(); ++i) {
        if (next[i] == m_rows[i])
            continue;
        // Each name keeps its position here, so m_rowsOf stays right without being remade.
        m_rows[i] = std::move(next[i]);
        const QModelIndex at = index(int(i));
        Q_EMIT dataChanged(at, at);
    }
}

// Compares only the delays measured with the current test address and stops before reading the
// shown delays if none differ. The rows take their new value from the current state, not from the
// two maps.
void AuroraProxiesModel::applyDelayChange(const DelayMap& before, const DelayMap& after)
{
    const QString url = m_testUrl->get();
    QSet<QString> names = DelayTable::changedNames(before.value(url), after.value(url));
    if (names.isEmpty())
        return;
    const ShownDelays shown = ShownDelays::current(m_holders);
    const auto update = [this, &shown](int row) {
        NodeCell& cell = m_rows[size_t(row)].cell;
        // A pseudo cell is compared with its own value and so never changes here.
        const std::optional<int> next = cell.pseudo ? cell.shownDelay : shown.of(cell.name);
        if (next == cell.shownDelay)
            return;
        cell.shownDelay = next;
        const QModelIndex at = index(row);
        Q_EMIT dataChanged(at, at, { DelayTextRole, BandRole });
    };
    // One name can stand in several rows, and all of them are updated. A changed node outside the
    // shown rows has no entry and is passed over.
    for (const QString& name : std::as_const(names))
        for (auto it = m_rowsOf.constFind(name); it != m_rowsOf.cend() && it.key() == name; ++it)
            update(it.value());
    // A nested group shows the delay of the node it resolves to.
    for (int row : std::as_const(m_groupRows))
        update(row);
}

// The group to test is looked up again after the pick, so an unknown name tests the group really
// shown. Testing is skipped when no autoTestGroup action was given.
void AuroraProxiesModel::pickGroup(const QString& name)
{
    m_picked = name;
    rebuild();
    const auto group = shownGroup();
    if (group && m_actions.autoTestGroup)
        detachTask(m_actions.autoTestGroup(*group));
}

void AuroraProxiesModel::setQuery(const QString& text)
{
    // No rebuild here: the watch on the query does it, also when the text is changed elsewhere.
    m_holders.get(proxiesQueryProvider).setValue(text);
}

void AuroraProxiesModel::selectNode(const QString& node)
{
    const auto group = shownGroup();
    if (group)
        m_actions.selectProxy(group->name, node, group->type);
}

// The node is searched in the whole group, not in the filtered rows, and the first one of that
// name is tested.
void AuroraProxiesModel::testNode(const QString& node)
{
    const auto group = shownGroup();
    if (!group)
        return;
    for (const Proxy& member : group->all) {
        if (member.name != node)
            continue;
        // The lambda captures nothing and takes its values as parameters, because it is gone while
        // the coroutine still runs: parameters are kept in the coroutine frame, captures would not
        // be. The copied tester also frees the run from the life of this model. Without a running
        // VPN no test is made.
        auto run = [](DelayTester tester, Proxy member, std::optional<QString> url) -> QCoro::Task<> {
            const bool go = co_await ensureVpnRunningForLatencyTest();
            if (go)
                co_await tester.proxyDelayTest(member, url);
        };
        detachTask(run(m_tester, member, group->testUrl));
        return;
    }
}

void AuroraProxiesModel::toggleFavorite(const QString& node)
{
    // The favourite belongs to the current profile; the row moves when the store reports the
    // change.
    detachTask(m_favorites.toggle(m_holders.get(currentProfileIdProvider).state(), node));
}

int AuroraProxiesModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: no row has children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant AuroraProxiesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row& row = m_rows[size_t(index.row())];
    switch (role) {
    case SectionRole:
        return row.section;
    case TitleRole:
        // The leading flag is cut from the title because FlagRole delivers it apart. NameRole
        // keeps the full name, which selectNode, testNode and toggleFavorite need to find the
        // node.
        return row.section ? row.title : stripLeadingFlag(row.node.name);
    case NameRole:
        return row.node.name;
    case FlagRole: {
        // Headers and nodes without a recognised country give an empty flag.
        const auto code = row.section ? std::nullopt : nodeCountryCode(row.node.name);
        return code ? flagFromCode(*code) : QString();
    }
    case IconRole:
        return isGroupMember(row.node) ? QStringLiteral("auto_awesome") : QStringLiteral("language");
    case TagRole:
        return row.cell.desc;
    case DelayTextRole:
        return delayText(row.cell.shownDelay, appLocalizations().text(QStringLiteral("timeout")));
    case BandRole:
        return auroraBandName(row.cell.shownDelay);
    case SelectedRole:
        return row.cell.selected;
    case FavoriteRole:
        return row.cell.favorite;
    case PinnedRole:
        return row.cell.pinned;
    case PseudoRole:
        return row.cell.pseudo;
    default:
        return {};
    }
}

// The names by which QML delegates read the roles. A new role needs an entry here as well as in
// the enum and in data().
QHash<int, QByteArray> AuroraProxiesModel::roleNames() const
{
    return { { SectionRole, "section" },     { TitleRole, "title" },   { NameRole, "name" },
             { FlagRole, "flag" },           { IconRole, "icon" },     { TagRole, "tag" },
             { DelayTextRole, "delayText" }, { BandRole, "band" },     { SelectedRole, "selected" },
             { FavoriteRole, "favorite" },   { PinnedRole, "pinned" }, { PseudoRole, "pseudo" } };
}

} // namespace kestivo
