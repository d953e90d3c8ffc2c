// The proxies page over the real state holders: groups in tabs and in one
// list, picks and tests through the page's actions, rows that change alone
// when a delay arrives, and the pinned header of the list style.

#include "app/nodes/node_favorites_store.h"
#include "common/storage/key_value_store.h"
#include "l10n/localization.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/profiles.h"
#include "support/accessible_controls.h"
#include "support/async_test.h"
#include "support/press_catcher.h"
#include "ui/measure.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"
#include "views/proxies/proxies_page_model.h"
#include "views/proxies/smart_ranking.h"
#include "views/proxies_actions_fixture.h"
#include "views/views_state_fixture.h"

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

// Delays are stored per address and name, so the setting, the seeded delays and the tests' own
// results all use this one address. A delay under another address would not show on the cards.
const QString kUrl = QStringLiteral("http://probe.test/generate_204");

Proxy node(const QString& name, const QString& type = QStringLiteral("Shadowsocks"))
{
    return Proxy { name, type, std::nullopt };
}

// An empty now means that the group has no chosen node, as with Relay and the group of 5000.
Group group(const QString& name, GroupType type, const QList<Proxy>& nodes, const QString& now)
{
    Group g;
    g.name = name;
    g.type = type;
    g.all = nodes;
    g.now = now;
    return g;
}

// State shared by the page tests: four groups and a few measured delays in the real holders, and
// actions that record what the page asks for. A test sets the style, builds a ProxiesPageModel
// over the holders and checks the model directly, or shows it in a scene through expose and load.
// The page is a local of the test, so it goes before the holders, favourites and ranking it refers
// to. The scene lives in the fixture and would outlast the page, so tests that load one reset root
// themselves.
class ProxiesPage : public ViewsStateFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first, since everything below works on the state holders.
        ViewsStateFixture::SetUp();
        // The skin is fixed before the theme is refreshed, so that the theme is read under it and
        // the grabbed images do not depend on the default skin.
        ZuviUi::overrideIdForTesting(QStringLiteral("ios"));
        Theme::instance()->refresh();
        holders->get(appSettingProvider).updateState([](const AppSettingProps& s) {
            return s.copyWith([](AppSettingProps& n) { n.testUrl = kUrl; });
        });
        const QList<Proxy> nodes { node(QStringLiteral("🇭🇰 Hong Kong 01")),
                                   node(QStringLiteral("日本 东京 IPLC 专线 02")),
                                   node(QStringLiteral("🇺🇸 United States Los Angeles Premium Very Long Name 03"),
                                        QStringLiteral("Vless")),
                                   node(QStringLiteral("Singapore 04"), QStringLiteral("Hysteria2")),
                                   node(QStringLiteral("Taiwan 05")),
                                   node(QStringLiteral("Korea 06")),
                                   node(QStringLiteral("Backup 07")) };
        // Proxy holds the Auto group and all seven nodes, so its rows are 0 for Auto, 1 for Hong
        // Kong and so on to 7 for Backup. Streaming holds the last five, with Korea 06 in fourth
        // place. Tests below count on these positions.
        QList<Group> groups {
            group(QStringLiteral("Proxy"), GroupType::Selector,
                  QList<Proxy> { node(QStringLiteral("Auto"), QStringLiteral("URLTest")) } + nodes,
                  QStringLiteral("🇭🇰 Hong Kong 01")),
            group(QStringLiteral("Auto"), GroupType::URLTest, nodes, QStringLiteral("日本 东京 IPLC 专线 02")),
            group(QStringLiteral("Relay"), GroupType::Relay, nodes.mid(0, 2), QString()),
            group(QStringLiteral("Streaming"), GroupType::Selector, nodes.mid(2), QStringLiteral("Korea 06"))
        };
        holders->get(groupsProvider).setValue(groups);
        // One node for each kind of display: a fast one, a slow one, a failed one (-1) and one
        // under test (0). The United States, Korea and Backup nodes stay unmeasured.
        auto& delays = holders->get(delayDataSourceProvider);
        delays.setDelay({ QStringLiteral("🇭🇰 Hong Kong 01"), kUrl, 100 });
        delays.setDelay({ QStringLiteral("日本 东京 IPLC 专线 02"), kUrl, 1000 });
        delays.setDelay({ QStringLiteral("Singapore 04"), kUrl, -1 });
        delays.setDelay({ QStringLiteral("Taiwan 05"), kUrl, 0 });
    }

    // Replaces only the style's type and keeps the rest of the configuration. The tests call it
    // before they build the page.
    void setStyle(ProxiesType type)
    {
        holders->get(appConfigProvider).updateConfig([type](const Config& c) {
            return c.copyWith([type](Config& n) { n.proxiesStyle.type = type; });
        });
    }

    // Starts from the quiet actions and replaces those that a test watches or that must reach the
    // real holders. The callbacks capture this, so a page built with them must not outlive the
    // fixture.
    ProxiesPageActions actions()
    {
        ProxiesPageActions a = quietProxiesPageActions();
        a.selectProxy = [this](const QString& g, const QString& n, GroupType t) { picks.append({ g, n, t }); };
        a.updateCurrentGroupName = [this](const QString& g) { currentGroups.append(g); };
        // Unfolding is written back to the profile p, which is where the page reads it from. A
        // test that unfolds must therefore store that profile and make it current first, or the
        // list would not change.
        a.updateUnfoldSet = [this](const OrderedSet<QString>& set) {
            unfold = set;
            holders->get(profilesProvider).updateProfile(QStringLiteral("p"), [&set](const Profile& p) {
                return p.copyWith([&set](Profile& n) { n.unfoldSet = set; });
            });
        };
        a.sortProxies = [](const QList<Proxy>& nodes, const std::optional<QString>&) { return nodes; };
        a.delayTests.resolveName = [](const QString& name) { return name; };
        a.delayTests.realTestUrl = [](const std::optional<QString>&) { return kUrl; };
        // Results go into the real holder, so they reach the rows the same way as the delays that
        // the tests set by hand.
        a.delayTests.setDelay = [this](const Delay& d) { holders->get(delayDataSourceProvider).setDelay(d); };
        a.delayTests.getDelay = [](QString url, QString name, int) -> QCoro::Task<Delay> {
            co_return Delay { name, url, 200 };
        };
        a.delayTests.addSortNum = [] {};
        return a;
    }

    struct Pick {
        QString group;
        QString node;
        GroupType type;
    };
    // Every selection the page asked for, with the group type it passed along.
    QList<Pick> picks;
    QStringList currentGroups;
    // The set from the latest unfold request, whole rather than as a difference.
    OrderedSet<QString> unfold;
    std::shared_ptr<KeyValueStore> favStore = KeyValueStore::open(dir.filePath(QStringLiteral("fav.json")));
    // The store is fetched through this on each use. Members are destroyed in reverse order, so
    // favStore, declared above, outlives the favourites that read it.
    NodeFavoritesStore favorites { [this] { return favStore; } };
    SmartRanking ranking;
};

TEST_F(ProxiesPage, TabStyleShowsTheCurrentGroupsCardsAndADelayChangesOneRow)
{
    setStyle(ProxiesType::tab);
    // The first group is shown without any selection, hence the 8 rows of Proxy below.
    ProxiesPageModel page(*holders, actions(), nullptr, &favorites, &ranking);
    ASSERT_EQ(page.groupNames(), (QStringList { "Proxy", "Auto", "Relay", "Streaming" }));
    ProxyNodesModel* nodes = page.currentNodes();
    ASSERT_NE(nodes, nullptr);
    ASSERT_EQ(nodes->rowCount(), 8);
    // Cards show 0.7 times the stored delay: 100 reads 70 ms and 1000 reads 700 ms. The marks -1
    // and 0 are not scaled and give the timeout and testing bands.
    EXPECT_EQ(nodes->cell(1).delayText(), QStringLiteral("70 ms"));
    EXPECT_EQ(nodes->cell(2).delayText(), QStringLiteral("700 ms"));
    EXPECT_EQ(nodes->cell(2).band(), QStringLiteral("fair"));
    EXPECT_EQ(nodes->cell(4).band(), QStringLiteral("timeout"));
    EXPECT_EQ(nodes->cell(5).band(), QStringLiteral("testing"));
    EXPECT_TRUE(nodes->cell(1).selected);
    // The nested group shows the delay of the node it stands for.
    EXPECT_EQ(nodes->cell(0).desc, QStringLiteral("URLTest(日本 东京 IPLC 专线 02)"));

    // Only the first row of each signal is noted, so the expectations below also require one
    // signal per changed row. A reset would redraw every card and is counted separately.
    QList<int> changedRows;
    int resets = 0;
    QObject::connect(nodes, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex&) { changedRows.append(from.row()); });
    QObject::connect(nodes, &QAbstractItemModel::modelReset, [&] { ++resets; });
    holders->get(delayDataSourceProvider).setDelay({ QStringLiteral("Korea 06"), kUrl, 1 });
    EXPECT_EQ(changedRows, QList<int> { 6 });
    EXPECT_EQ(resets, 0);
    // 0.7 times 1 is shown as 1, not as 0, which would read as a running test.
    EXPECT_EQ(nodes->cell(6).delayText(), QStringLiteral("1 ms"));
    // The node the nested URLTest group stands for: its row and the group's.
    changedRows.clear();
    holders->get(delayDataSourceProvider).setDelay({ QStringLiteral("日本 东京 IPLC 专线 02"), kUrl, 10 });
    std::sort(changedRows.begin(), changedRows.end());
    // Row 2 is the node itself and row 0 is Auto, whose chosen node it is. Both then read 0.7 * 10
    // = 7 ms.
    EXPECT_EQ(changedRows, (QList<int> { 0, 2 }));
    EXPECT_EQ(nodes->cell(0).delayText(), QStringLiteral("7 ms"));
    // Clearing the store (a new network) reaches every measured row.
    changedRows.clear();
    holders->get(delayDataSourceProvider).setValue({});
    std::sort(changedRows.begin(), changedRows.end());
    // Rows 3 and 7 never had a delay, so nothing changes for them. Row 0 is in the list because it
    // showed the delay of Auto's chosen node.
    EXPECT_EQ(changedRows, (QList<int> { 0, 1, 2, 4, 5, 6 }));
    EXPECT_EQ(nodes->cell(1).band(), QStringLiteral("untested"));
    EXPECT_EQ(resets, 0);

    expose(QStringLiteral("proxies"), &page);
    ASSERT_TRUE(load("ProxiesPage { anchors.fill: parent; model: proxies }", QSize(420, 760)));
    settle(300);
    grab(QStringLiteral("proxies_tab_ios_light"));
    Theme::instance()->setDark(true);
    settle(100);
    grab(QStringLiteral("proxies_tab_ios_dark"));

    // A long press offers the mark: the menu's row adds the node.
    holders->get(currentProfileIdProvider).setValue(QStringLiteral("p"));
    int menus = 0;
    // The request only announces the menu together with the present mark. It does not set the
    // mark, so the node is still no favourite here.
    QObject::connect(&page, &ProxiesPageModel::favoriteMenuRequested, [&](const QString&, bool favorite) {
        ++menus;
        EXPECT_FALSE(favorite);
    });
    page.requestFavoriteMenu(QStringLiteral("Backup 07"));
    EXPECT_EQ(menus, 1);
    settle(300);
    grab(QStringLiteral("proxies_tab_ios_dark_favorite_menu"));

    // A search of two letters keeps the nodes whose names contain them.
    page.setQuery(QStringLiteral("KO"));
    settle(100);
    ASSERT_EQ(page.currentNodes()->rowCount(), 2); // Hong Kong 01, Korea 06
    grab(QStringLiteral("proxies_tab_ios_dark_search"));
    page.setQuery(QString());
    EXPECT_EQ(page.currentNodes()->rowCount(), 8);

    page.selectNode(QStringLiteral("Proxy"), QStringLiteral("Korea 06"));
    ASSERT_EQ(picks.size(), 1);
    EXPECT_EQ(picks[0].type, GroupType::Selector);
    // Tabs are counted in group order, so 2 is Relay. The page both reports the name through its
    // action and switches its own nodes.
    page.selectTab(2);
    settle(50);
    EXPECT_EQ(currentGroups.last(), QStringLiteral("Relay"));
    EXPECT_EQ(page.currentNodes()->group(), QStringLiteral("Relay"));
    settle(100);
    // The scene is bound to page, a local of this test, so it has to go before page does.
    root.reset();
}

/// The favourites menu and the group sheet take every press on them and
/// beside them: their rows are their own, a tap beside them only closes them.
TEST_F(ProxiesPage, NoPressOnTheFavouritesMenuOrTheGroupSheetReachesThePage)
{
    setStyle(ProxiesType::tab);
    // Favourites are kept per profile, so marking a node needs a current profile. The check below
    // looks under the same id.
    holders->get(currentProfileIdProvider).setValue(QStringLiteral("p"));
    ProxiesPageModel page(*holders, actions(), nullptr, &favorites, &ranking);
    expose(QStringLiteral("proxies"), &page);
    ASSERT_TRUE(load("ProxiesPage { anchors.fill: parent; model: proxies }", QSize(420, 760)));
    settle(300);
    // Counts the presses that get through to the page. It must read 0 after every tap in this
    // test, whether the tap hits a popup or lands beside it.
    QQuickItem* catcher = addPressCatcher(*engine, root.get());
    ASSERT_NE(catcher, nullptr);
    catcher->setVisible(true);
    // Looked up as plain objects, because a Qt Quick popup is not itself an item.
    auto* menu = root->findChild<QObject*>(QStringLiteral("proxies-favorite-menu"));
    auto* sheet = root->findChild<QObject*>(QStringLiteral("proxies-group-sheet"));
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(sheet, nullptr);
    // A popup is opened only after its enter transition and stays visible until its exit
    // transition ends. Waiting for these keeps a tap from falling into a moving popup.
    const auto shown = [](QObject* popup) { return waitUntil([popup] { return popup->property("opened").toBool(); }); };
    const auto gone
        = [](QObject* popup) { return waitUntil([popup] { return !popup->property("visible").toBool(); }); };

    page.requestFavoriteMenu(QStringLiteral("Backup 07"));
    ASSERT_TRUE(shown(menu));
    // Halfway across the 420 wide window and near the top, clear of the menu. The same point is
    // used beside the sheet.
    tapAt(QPointF(210, 100));
    EXPECT_TRUE(gone(menu)) << "a tap beside the menu closes it";
    EXPECT_EQ(caught(catcher), 0) << "the tap that closed the menu reached the page";
    // The tap beside the menu closed it, so it has to be asked for again before its row can be
    // tapped.
    page.requestFavoriteMenu(QStringLiteral("Backup 07"));
    ASSERT_TRUE(shown(menu));
    tap(find("proxies-favorite-row"));
    EXPECT_TRUE(gone(menu));
    EXPECT_TRUE(waitUntil([&] { return favorites.isFavorite(QStringLiteral("p"), QStringLiteral("Backup 07")); }))
        << "the menu's row takes its tap";
    EXPECT_EQ(caught(catcher), 0) << "a tap on the menu's row reached the page";

    // The sheet is opened through its own QML method, as no call on the page model is used for it
    // here.
    QMetaObject::invokeMethod(sheet, "open");
    ASSERT_TRUE(shown(sheet));
    tapAt(popupPoint(sheet, 20));
    EXPECT_TRUE(sheet->property("visible").toBool()) << "a tap on the sheet's title keeps it";
    tapAt(QPointF(210, 100));
    EXPECT_TRUE(gone(sheet)) << "a tap beside the sheet closes it";
    EXPECT_EQ(caught(catcher), 0) << "a tap on the sheet or beside it reached the page";
    QMetaObject::invokeMethod(sheet, "open");
    ASSERT_TRUE(shown(sheet));
    // Chips are numbered like the groups, so chip 2 is Relay, the group expected below.
    tap(find("proxies-group-chip-2"));
    EXPECT_TRUE(gone(sheet));
    EXPECT_EQ(page.currentNodes()->group(), QStringLiteral("Relay")) << "the chip takes its tap";
    EXPECT_EQ(caught(catcher), 0) << "a tap on a chip reached the page";
    root.reset();
}

/// Delay texts are worded as they are read: a change of the interface
/// language reports every row of either style changed, so a timed-out card
/// reads again in the new language.
TEST_F(ProxiesPage, RowsAreReadAgainWhenTheLanguageChanges)
{
    // Switches the language while listening and returns the rows reported meanwhile. A signal may
    // cover a range, so each row from first to last is counted.
    const auto changedRows = [](QAbstractItemModel* model, const char* language) {
        QSet<int> rows;
        const auto connection = QObject::connect(model, &QAbstractItemModel::dataChanged,
                                                 [&](const QModelIndex& from, const QModelIndex& to) {
                                                     for (int row = from.row(); row <= to.row(); ++row)
                                                         rows.insert(row);
                                                 });
        Localization::instance().applyLanguageSetting(QString::fromLatin1(language));
        // The slot writes to the local set, so the connection must end before the function
        // returns.
        QObject::disconnect(connection);
        return rows;
    };
    const auto allRows = [](QAbstractItemModel* model) {
        QSet<int> rows;
        for (int row = 0; row < model->rowCount(); ++row)
            rows.insert(row);
        return rows;
    };
    // Starts from a fixed language, so that the switch to zh_CN really is a change and the English
    // text can be compared afterwards.
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    setStyle(ProxiesType::tab);
    ProxiesPageModel tabs(*holders, actions(), nullptr, &favorites, &ranking);
    ProxyNodesModel* nodes = tabs.currentNodes();
    ASSERT_NE(nodes, nullptr);
    // Row 4 of Proxy is Singapore 04, whose stored -1 is shown as a word. A measured row reads in
    // ms and would not prove as much.
    const QString english = nodes->cell(4).delayText();
    EXPECT_EQ(changedRows(nodes, "zh_CN"), allRows(nodes));
    EXPECT_NE(nodes->cell(4).delayText(), english);
    EXPECT_EQ(changedRows(nodes, "en"), allRows(nodes));
    EXPECT_EQ(nodes->cell(4).delayText(), english);

    setStyle(ProxiesType::list);
    ProxiesPageModel list(*holders, actions(), nullptr, &favorites, &ranking);
    // Without rows both sets below would be empty and equal, and the comparison would prove
    // nothing.
    ASSERT_GT(list.listModel()->rowCount(), 0);
    EXPECT_EQ(changedRows(list.listModel(), "zh_CN"), allRows(list.listModel()));
    // Going back to English also leaves the shared Localization in the language whose control
    // names other tests look up.
    EXPECT_EQ(changedRows(list.listModel(), "en"), allRows(list.listModel()));
}

TEST_F(ProxiesPage, ListStyleItemsFollowTheUnfoldSetAndTheHeaderIsPinned)
{
    setStyle(ProxiesType::list);
    // The unfold set lives in the current profile.
    Profile profile;
    profile.id = QStringLiteral("p");
    holders->get(profilesProvider).setValue({ profile });
    holders->get(currentProfileIdProvider).setValue(QStringLiteral("p"));
    ProxiesPageModel page(*holders, actions(), nullptr, &favorites, &ranking);
    ASSERT_FALSE(page.tabStyle());
    ProxiesListModel* list = page.listModel();
    // A folded group still counts for two items, so 4 * 2 = 8.
    EXPECT_EQ(list->rowCount(), 8); // four collapsed groups: header and gap each

    page.toggleUnfold(QStringLiteral("Proxy"));
    page.toggleUnfold(QStringLiteral("Streaming"));
    // The set from the second toggle still contains Proxy, because the first toggle was written to
    // the profile and read back from there.
    EXPECT_TRUE(unfold.contains(QStringLiteral("Proxy")));
    expose(QStringLiteral("proxies"), &page);
    ASSERT_TRUE(load("ProxiesPage { anchors.fill: parent; model: proxies }", QSize(420, 520)));
    settle(200);
    // Two columns at this width: 8 nodes in 4 rows; 5 nodes in 3 rows.
    EXPECT_EQ(page.columns(), 2);
    // By group: Proxy's header and gap with 4 rows and their gaps, Auto, Relay, then Streaming's
    // header and gap with 3 rows and their gaps, 22 in all.
    EXPECT_EQ(list->rowCount(), 2 + 8 + 2 + 2 + 2 + 6);
    // A delay result changes the rows holding that node's card, nothing else.
    QList<int> expectedItems;
    // The expected rows are searched in the layout itself. They are item 8, the fourth row of
    // Proxy, and item 18, the second row of Streaming. Auto holds the node too but is folded.
    for (qsizetype i = 0; i < list->layout().items.size(); ++i)
        for (const Proxy& shown : list->layout().items[i].nodes)
            if (shown.name == QStringLiteral("Korea 06"))
                expectedItems.append(int(i));
    ASSERT_EQ(expectedItems.size(), 2); // in Proxy and in Streaming
    QList<int> changedItems;
    QObject::connect(list, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
        for (int row = from.row(); row <= to.row(); ++row)
            changedItems.append(row);
    });
    holders->get(delayDataSourceProvider).setDelay({ QStringLiteral("Korea 06"), kUrl, 40 });
    std::sort(changedItems.begin(), changedItems.end());
    EXPECT_EQ(changedItems, expectedItems);
    const QVariantList cells = list->data(list->index(expectedItems[0]), ProxiesListModel::CellsRole).toList();
    bool shown = false;
    // The new delay of 40 reads 0.7 * 40 = 28 ms. A row holds two cards, so both are searched.
    for (const QVariant& cell : cells)
        shown = shown || cell.toMap().value(QStringLiteral("delayText")).toString() == QStringLiteral("28 ms");
    EXPECT_TRUE(shown);
    const auto offsets = list->layout().headerOffsets;
    ASSERT_EQ(offsets.size(), 4);
    grab(QStringLiteral("proxies_list_ios_light_top"));

    // Scrolled to just before the second header: the first is pushed up.
    auto* view = qobject_cast<QQuickItem*>(find("proxies-list"));
    ASSERT_NE(view, nullptr);
    const double push = 30;
    // The push begins one header and a gap of 8 before the next header, and 30 more scrolled gives
    // a push of 30. The 16 is taken off because the view's contentY runs 16 behind the offsets of
    // the layout.
    view->setProperty("contentY", offsets[1] - page.headerHeight() - 8 + push - 16);
    settle(50);
    EXPECT_EQ(page.pinnedIndex(), 0);
    EXPECT_NEAR(page.pinnedOffset(), push, 0.5);
    grab(QStringLiteral("proxies_list_ios_light_pushed"));
    // Exactly at the second header: it takes over as the pinned one and the push falls back to 0.
    view->setProperty("contentY", offsets[1] - 16);
    settle(50);
    EXPECT_EQ(page.pinnedIndex(), 1);
    EXPECT_EQ(page.pinnedOffset(), 0);
    Theme::instance()->setDark(true);
    settle(300);
    grab(QStringLiteral("proxies_list_ios_dark_pinned"));

    // Locate: the chosen node's row under the pinned header (row 0 at the
    // header's offset; Korea 06 is the fourth of Streaming: row 1).
    EXPECT_DOUBLE_EQ(page.locateInList(QStringLiteral("Proxy")), offsets[0]);
    // Each row further down adds one card and one gap of 8. In Proxy the chosen node is second,
    // still in row 0, so nothing is added there.
    EXPECT_DOUBLE_EQ(page.locateInList(QStringLiteral("Streaming")), offsets[3] + 8 + page.cardHeight());
    root.reset();
}

TEST_F(ProxiesPage, RowsAreMeasuredAgainWhenTheTextScaleChanges)
{
    setStyle(ProxiesType::list);
    Profile profile;
    profile.id = QStringLiteral("p");
    // Stored before the page is built, so the group is unfolded from the start and no toggle
    // disturbs the counters below.
    profile.unfoldSet = { QStringLiteral("Proxy") };
    holders->get(profilesProvider).setValue({ profile });
    holders->get(currentProfileIdProvider).setValue(QStringLiteral("p"));
    // Changes only the two text scale values and hands back the rest of the theme settings as they
    // were.
    const auto setScale = [this](bool enable, double scale) {
        holders->get(themeSettingProvider).updateState([enable, scale](ThemeProps t) {
            t.textScale.enable = enable;
            t.textScale.scale = scale;
            return t;
        });
    };
    // The heights kept below are the basis for comparison, so the scale is set outright instead of
    // relying on the default.
    setScale(true, 1.0);
    ProxiesPageModel page(*holders, actions(), nullptr, &favorites, &ranking);
    ProxiesListModel* list = page.listModel();
    const double card = page.cardHeight();
    const double header = page.headerHeight();
    ASSERT_GT(list->rowCount(), 2);
    EXPECT_DOUBLE_EQ(list->layout().heights[0], header);
    int structure = 0;
    int resets = 0;
    QObject::connect(&page, &ProxiesPageModel::structureChanged, [&] { ++structure; });
    QObject::connect(list, &QAbstractItemModel::modelReset, [&] { ++resets; });

    // Another colour leaves the rows alone.
    holders->get(themeSettingProvider).updateState([](ThemeProps t) {
        // This setting is kept in the same state as the text scale, so the page has to tell a
        // change of scale from any other change of theme.
        t.pureBlack = !t.pureBlack;
        return t;
    });
    EXPECT_EQ(structure, 0);

    setScale(true, 1.4);
    EXPECT_DOUBLE_EQ(page.textScale(), 1.4);
    // Works out the expected heights from the same scale on its own, so they are compared with
    // exact values and not just found to be larger.
    Measure large(1.4);
    const TextHeights heights = TextHeights::from(large);
    EXPECT_DOUBLE_EQ(page.cardHeight(),
                     proxyCardHeight(holders->get(proxiesStyleSettingProvider).state().cardType, heights));
    EXPECT_DOUBLE_EQ(page.headerHeight(), listHeaderHeight(heights));
    EXPECT_GT(page.cardHeight(), card);
    EXPECT_GT(page.headerHeight(), header);
    EXPECT_DOUBLE_EQ(list->layout().heights[0], page.headerHeight());
    EXPECT_GE(structure, 1);
    // The list is rebuilt exactly once for one change of scale, while the structure signal may
    // come more than once.
    EXPECT_EQ(resets, 1);

    expose(QStringLiteral("proxies"), &page);
    ASSERT_TRUE(load("ProxiesPage { anchors.fill: parent; model: proxies }", QSize(420, 760)));
    settle(200);
    grab(QStringLiteral("proxies_list_ios_light_text_scale_1_4"));
    Theme::instance()->setDark(true);
    settle(200);
    grab(QStringLiteral("proxies_list_ios_dark_text_scale_1_4"));
    root.reset();

    // Scales beyond the range are held to it.
    setScale(true, 3.0);
    // The scale is held between 0.8 and 1.4: 3.0 gives 1.4 and 0.5 gives 0.8. The cards then come
    // out smaller than at 1.0.
    EXPECT_DOUBLE_EQ(page.textScale(), 1.4);
    setScale(true, 0.5);
    EXPECT_DOUBLE_EQ(page.textScale(), 0.8);
    EXPECT_LT(page.cardHeight(), card);
}

TEST_F(ProxiesPage, AGroupOf5000NodesMakesDelegatesOnlyForTheVisibleRows)
{
    setStyle(ProxiesType::tab);
    QList<Proxy> many;
    for (int i = 0; i < 5000; ++i)
        many.append(node(QStringLiteral("node %1").arg(i)));
    // Replaces the four groups of the fixture by a single one without a chosen node.
    holders->get(groupsProvider).setValue({ group(QStringLiteral("Big"), GroupType::Selector, many, QString()) });
    ProxiesPageModel page(*holders, actions(), nullptr, &favorites, &ranking);
    ASSERT_EQ(page.currentNodes()->rowCount(), 5000);
    expose(QStringLiteral("proxies"), &page);
    ASSERT_TRUE(load("ProxiesPage { anchors.fill: parent; model: proxies }", QSize(420, 760)));
    settle(100);
    auto* grid = find("proxies-grid");
    ASSERT_NE(grid, nullptr);
    // Counts the visible children of the grid's content item, where its delegates are placed.
    auto delegates = [grid] {
        auto* content = grid->property("contentItem").value<QQuickItem*>();
        int visible = 0;
        for (QQuickItem* child : content->childItems())
            visible += child->isVisible() ? 1 : 0;
        return visible;
    };
    // About seven rows of two cards fit; the cache buffer adds a few rows.
    const int atTop = delegates();
    // The lower bound makes sure the cards were made at all, since an empty grid would also stay
    // below 60.
    EXPECT_GT(atTop, 10);
    EXPECT_LT(atTop, 60);
    // Jumps far down in one step. The count must stay as small as at the top, so rows left behind
    // must not pile up.
    grid->setProperty("contentY", 200000);
    settle(50);
    EXPECT_LT(delegates(), 60);
    root.reset();
}

TEST_F(ProxiesPage, AReaderFindsEveryControlOfBothStylesWithItsNameAndState)
{
    // The unfold set of the list style lives in the current profile.
    Profile profile;
    profile.id = QStringLiteral("p");
    holders->get(profilesProvider).setValue({ profile });
    holders->get(currentProfileIdProvider).setValue(QStringLiteral("p"));
    for (const ProxiesType style : { ProxiesType::tab, ProxiesType::list }) {
        // Names the style in the message of any failure inside the loop, since both passes run the
        // same checks.
        SCOPED_TRACE(style == ProxiesType::tab ? "tab" : "list");
        setStyle(style);
        ProxiesPageModel page(*holders, actions(), nullptr, &favorites, &ranking);
        // All groups start folded in the list, and a folded group has no node rows, so without
        // this there would be no selected row to find.
        if (style == ProxiesType::list)
            page.toggleUnfold(QStringLiteral("Proxy"));
        expose(QStringLiteral("proxies"), &page);
        ASSERT_TRUE(load("ProxiesPage { anchors.fill: parent; model: proxies }", QSize(420, 760)));
        settle(200);
        // Switched on after the scene is loaded and before the first query, as the checks below
        // read the accessibility tree.
        quick::activateAccessibility();
        EXPECT_EQ(quick::unusableControls(root.get()), QStringList {});
        EXPECT_NE(quick::readerControl(root.get(), QAccessible::Button, QStringLiteral("Back")), nullptr);
        EXPECT_NE(quick::readerControl(root.get(), QAccessible::Button, QStringLiteral("Search")), nullptr);
        EXPECT_NE(quick::readerControl(root.get(), QAccessible::Button, QStringLiteral("Test Latency")), nullptr);

        // The chosen node is the one selected row; in tabs, the shown group
        // is the selected tab.
        int selectedRows = 0;
        // One selected row in either style: the tabs show only Proxy, and in the list only Proxy
        // is unfolded, so the chosen nodes of Auto and Streaming do not appear.
        for (const auto& control : quick::readerControls(root.get()))
            selectedRows += control.role == QAccessible::ListItem && control.iface->state().selected ? 1 : 0;
        EXPECT_EQ(selectedRows, 1);
        if (style == ProxiesType::tab) {
            QAccessibleInterface* shown
                = quick::readerControl(root.get(), QAccessible::PageTab, QStringLiteral("Proxy"));
            QAccessibleInterface* other
                = quick::readerControl(root.get(), QAccessible::PageTab, QStringLiteral("Auto"));
            ASSERT_NE(shown, nullptr);
            ASSERT_NE(other, nullptr);
            EXPECT_TRUE(shown->state().selected);
            EXPECT_FALSE(other->state().selected);
        } else {
            // In the list a group has no tab; its header is a button that carries the group's
            // name.
            EXPECT_NE(quick::readerControl(root.get(), QAccessible::Button, QStringLiteral("Proxy")), nullptr);
        }
        // Switched off again so that the next style starts without it. The scene then goes before
        // this pass's page, to which it is bound.
        QAccessible::setActive(false);
        root.reset();
    }
}

} // namespace
} // namespace kestivo::test
