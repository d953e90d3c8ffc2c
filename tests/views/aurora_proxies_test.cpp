// The aurora skin's proxies page over the real state holders: sections in
// their order, one group at a time with chips, the search's empty result,
// and the pill's bands.

#include "app/nodes/node_favorites_store.h"
#include "common/storage/key_value_store.h"
#include "l10n/app_localizations.h"
#include "l10n/localization.h"
#include "state/holders/app_config_notifier.h"
#include "state/holders/app_state_notifier.h"
#include "state/holders/profiles.h"
#include "support/async_test.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"
#include "views/proxies/aurora_proxies_model.h"
#include "views/proxies/smart_ranking.h"
#include "views/proxies_actions_fixture.h"
#include "views/views_state_fixture.h"

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

// Serves as the configured test URL, as the url of the seeded delays and as the answer of
// realTestUrl. The three must agree, or the rows would look for delays under another address than
// the one setGroups stores them for.
const QString kUrl = QStringLiteral("http://probe.test/generate_204");

// A dark palette in the aurora skin's manner.
ZuviPalette auroraDark()
{
    ZuviPalette p;
    p.bgTop = 0xFF0B0F1Eu;
    p.bgBottom = 0xFF0B0F1Eu;
    p.surface = 0xFF161B2Eu;
    p.surfaceAlt = 0xFF1F2540u;
    p.border = 0xFF2A3150u;
    p.primary = 0xFF7C6CF0u;
    p.onPrimary = 0xFFFFFFFFu;
    p.warning = 0xFFFFB547u;
    p.danger = 0xFFFF5C7Au;
    p.textPrimary = 0xFFF1F3FFu;
    p.textSecondary = 0xFFA3A9C7u;
    p.textDim = 0xFF6C7396u;
    return p;
}

// Builds a group member without its optional third value. The type defaults to Trojan, so a call
// that names a type marks a built-in entry or a nested group.
Proxy node(const QString& name, const QString& type = QStringLiteral("Trojan"))
{
    return Proxy { name, type, std::nullopt };
}

// Holds what the model needs and outlasts it: the groups and delays in the state holders,
// favourites kept in a JSON file, and a ranking. picks and autoTested record what the model asks
// of the stubbed actions.
class AuroraProxies : public ViewsStateFixture {
protected:
    void SetUp() override
    {
        ViewsStateFixture::SetUp();
        ZuviUi::overrideIdForTesting(QStringLiteral("ios"));
        Theme::instance()->setDark(true);
        // The URL and the current profile are in place before a test builds its model. The profile
        // id p is the one the favourites are later toggled under.
        holders->get(appSettingProvider).updateState([](const AppSettingProps& s) {
            return s.copyWith([](AppSettingProps& n) { n.testUrl = kUrl; });
        });
        Profile profile;
        profile.id = QStringLiteral("p");
        holders->get(profilesProvider).setValue({ profile });
        holders->get(currentProfileIdProvider).setValue(QStringLiteral("p"));
    }
    // Publishes one visible group or two. "Auto" is both a member of the main group and a group of
    // its own, so its row in the main list stands for whatever node that group currently uses.
    void setGroups(bool two)
    {
        Group main;
        main.name = QStringLiteral("节点选择");
        main.all = { node(QStringLiteral("DIRECT"), QStringLiteral("Direct")),
                     node(QStringLiteral("Auto"), QStringLiteral("URLTest")),
                     node(QStringLiteral("🇯🇵 Tokyo 01")),
                     node(QStringLiteral("日本 大阪 02")),
                     node(QStringLiteral("🇭🇰 Hong Kong IPLC Premium Line With A Very Long Name")),
                     node(QStringLiteral("Backup")) };
        main.now = QStringLiteral("🇯🇵 Tokyo 01");
        Group autoGroup;
        autoGroup.name = QStringLiteral("Auto");
        autoGroup.type = GroupType::URLTest;
        // Drops DIRECT and Auto, which leaves the four real nodes: Tokyo, Osaka, Hong Kong and
        // Backup.
        autoGroup.all = main.all.mid(2);
        autoGroup.now = QStringLiteral("日本 大阪 02");
        QList<Group> groups { main };
        if (two)
            groups.append(autoGroup);
        else
            groups.append([&] {
                // With one group wanted, the second is still published but marked hidden, so the
                // model has to leave it out by itself.
                Group hidden = autoGroup;
                hidden.hidden = true;
                return hidden;
            }());
        holders->get(groupsProvider).setValue(groups);
        auto& delays = holders->get(delayDataSourceProvider);
        // Covers the cases a pill can show: 300 and 500 are measured delays, -1 is a failed test,
        // and the Hong Kong node has no entry.
        delays.setDelay({ QStringLiteral("🇯🇵 Tokyo 01"), kUrl, 300 });
        delays.setDelay({ QStringLiteral("日本 大阪 02"), kUrl, 500 });
        delays.setDelay({ QStringLiteral("Backup"), kUrl, -1 });
    }
    // Starts from the quiet set and replaces what the tests observe. sortProxies returns its input
    // unchanged, so within a section rows keep the order in which setGroups lists the nodes. Delay
    // results go into the real holder and therefore reach the model through its usual
    // notifications.
    ProxiesPageActions actions()
    {
        ProxiesPageActions a = quietProxiesPageActions();
        a.selectProxy = [this](const QString& g, const QString& n, GroupType) { picks.append(g + '/' + n); };
        a.sortProxies = [](const QList<Proxy>& nodes, const std::optional<QString>&) { return nodes; };
        a.delayTests.resolveName = [](const QString& name) { return name; };
        a.delayTests.realTestUrl = [](const std::optional<QString>&) { return kUrl; };
        a.delayTests.setDelay = [this](const Delay& d) { holders->get(delayDataSourceProvider).setDelay(d); };
        // The strings are taken by value because a coroutine keeps its own copies of such
        // parameters, while a reference could outlive its argument.
        a.delayTests.getDelay = [](QString url, QString name, int) -> QCoro::Task<Delay> {
            co_return Delay { name, url, 100 };
        };
        a.delayTests.addSortNum = [] {};
        // Has no suspension point, so the name is recorded by the time the call returns and a test
        // can check autoTested without waiting.
        a.autoTestGroup = [this](Group g) -> QCoro::Task<bool> {
            autoTested.append(g.name);
            co_return true;
        };
        return a;
    }
    // Lists section titles and node names together in row order, so an index into the result is
    // also a model row.
    QStringList titles(const AuroraProxiesModel& model) const
    {
        QStringList out;
        for (int i = 0; i < model.rowCount(); ++i)
            out.append(model.data(model.index(i), AuroraProxiesModel::TitleRole).toString());
        return out;
    }
    QVariant role(const AuroraProxiesModel& model, int row, int r) const { return model.data(model.index(row), r); }

    QStringList picks;
    QStringList autoTested;
    // The file lies in the base fixture's directory, which exists before these members are built.
    // favorites fetches the store through its callback, so the store is declared first and
    // destroyed last.
    std::shared_ptr<KeyValueStore> favStore = KeyValueStore::open(dir.filePath(QStringLiteral("fav.json")));
    NodeFavoritesStore favorites { [this] { return favStore; } };
    SmartRanking ranking;
};

// Follows one model through its first layout, a delay change, the rendered page, a new favourite,
// a switch of group and a search without a match. Later steps build on the state left by earlier
// ones.
TEST_F(AuroraProxies, SectionsBandsAndTheChipStrip)
{
    setGroups(true);
    AuroraProxiesModel model(*holders, actions(), auroraDark(), nullptr, &favorites, &ranking);
    ASSERT_EQ(model.groupNames().size(), 2);
    EXPECT_EQ(model.shownIndex(), 0);
    const QStringList rows = titles(model);
    // Six nodes and four section titles: DIRECT and Auto under the first title, the two Japanese
    // nodes under the second, then Hong Kong and Backup under one title each.
    ASSERT_EQ(rows.size(), 10);
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("Proxy group  ·  2 nodes")));
    EXPECT_EQ(rows[1], QStringLiteral("DIRECT"));
    EXPECT_EQ(rows[2], QStringLiteral("Auto"));
    // The count of two shows that Osaka joins Tokyo's section although its name has no flag, only
    // the country's name in text.
    EXPECT_TRUE(rows[3].endsWith(QStringLiteral("  ·  2 nodes"))) << rows[3].toStdString();
    EXPECT_EQ(rows[4], QStringLiteral("Tokyo 01")); // the leading flag goes to the tile
    EXPECT_EQ(role(model, 4, AuroraProxiesModel::FlagRole).toString(), QStringLiteral("🇯🇵"));
    EXPECT_EQ(rows[5], QStringLiteral("日本 大阪 02"));
    EXPECT_EQ(rows[9], QStringLiteral("Backup"));
    // 300 ms shows as 210 in the primary band, 500 as 350 in the warning band.
    EXPECT_EQ(role(model, 4, AuroraProxiesModel::DelayTextRole).toString(), QStringLiteral("210 ms"));
    // The shown figure is 0.7 of the stored delay: 300 x 0.7 = 210 and 500 x 0.7 = 350.
    EXPECT_EQ(role(model, 4, AuroraProxiesModel::BandRole).toString(), QStringLiteral("good"));
    EXPECT_EQ(role(model, 5, AuroraProxiesModel::DelayTextRole).toString(), QStringLiteral("350 ms"));
    EXPECT_EQ(role(model, 5, AuroraProxiesModel::BandRole).toString(), QStringLiteral("fair"));
    EXPECT_EQ(role(model, 9, AuroraProxiesModel::BandRole).toString(), QStringLiteral("timeout"));
    EXPECT_TRUE(role(model, 1, AuroraProxiesModel::PseudoRole).toBool());
    // A nested group shows its type with its current node in brackets, which is why the row
    // depends on that node's delay.
    EXPECT_EQ(role(model, 2, AuroraProxiesModel::TagRole).toString(), QStringLiteral("URLTest(日本 大阪 02)"));
    EXPECT_TRUE(role(model, 4, AuroraProxiesModel::SelectedRole).toBool());

    // A delay result changes its row and the group standing for that node.
    QList<int> changedRows;
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex&) { changedRows.append(from.row()); });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    // Osaka is row 5 and Auto, whose current node is Osaka, is row 2, so exactly these two must be
    // announced. The rows are sorted first because the order of the signals does not matter. No
    // reset may occur.
    holders->get(delayDataSourceProvider).setDelay({ QStringLiteral("日本 大阪 02"), kUrl, 2000 });
    std::sort(changedRows.begin(), changedRows.end());
    EXPECT_EQ(changedRows, (QList<int> { 2, 5 }));
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(role(model, 5, AuroraProxiesModel::BandRole).toString(), QStringLiteral("poor"));
    // Puts the earlier delay back so that the grabbed picture shows the warning band again.
    holders->get(delayDataSourceProvider).setDelay({ QStringLiteral("日本 大阪 02"), kUrl, 500 });

    expose(QStringLiteral("aurora"), &model);
    ASSERT_TRUE(load("AuroraProxiesView { anchors.fill: parent; model: aurora }", QSize(420, 760)));
    settle(300);
    grab(QStringLiteral("aurora_proxies_dark"));
    EXPECT_TRUE(find("aurora-chips")->isVisible());

    // A favourite moves into its own section at the top; "other" goes away.
    await(favorites.toggle(QStringLiteral("p"), QStringLiteral("Backup")));
    const QStringList withFavorite = titles(model);
    // The count stays at ten: the favourites title comes in, and the title of the section that
    // held only Backup goes.
    EXPECT_TRUE(withFavorite[0].startsWith(QStringLiteral("★ ")));
    EXPECT_EQ(withFavorite[1], QStringLiteral("Backup"));
    EXPECT_EQ(withFavorite.size(), 10);
    EXPECT_FALSE(withFavorite.contains(QStringLiteral("Other  ·  1 node")));

    // The second chip shows that group (picked on this page only) and tests it.
    model.pickGroup(QStringLiteral("Auto"));
    // From here selections belong to the picked group, so choosing Backup is reported as
    // Auto/Backup and not under the main group.
    EXPECT_EQ(model.shownIndex(), 1);
    EXPECT_EQ(autoTested, QStringList { QStringLiteral("Auto") });
    model.selectNode(QStringLiteral("Backup"));
    EXPECT_EQ(picks, QStringList { QStringLiteral("Auto/Backup") });

    model.setQuery(QStringLiteral("zzz"));
    EXPECT_TRUE(model.noMatch());
    settle(100);
    EXPECT_TRUE(find("aurora-no-match")->isVisible());
    grab(QStringLiteral("aurora_proxies_no_match"));
    // The view is bound to the local model, so it must go before the model leaves scope.
    root.reset();
}

/// Section titles and delay texts follow a change of the interface language
/// without a rebuild of the list.
TEST_F(AuroraProxies, TitlesAndDelayTextsFollowTheLanguage)
{
    // The language is shared by the whole process, so the starting one is set explicitly before
    // the first texts are read.
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    setGroups(true);
    AuroraProxiesModel model(*holders, actions(), auroraDark(), nullptr, &favorites, &ranking);
    ASSERT_EQ(model.rowCount(), 10);
    const QString section = titles(model)[0];
    const QString timedOut = role(model, 9, AuroraProxiesModel::DelayTextRole).toString();
    QSet<int> changed;
    int resets = 0;
    // Spreads each announced range into single rows, since one signal may cover several.
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& from, const QModelIndex& to) {
        for (int row = from.row(); row <= to.row(); ++row)
            changed.insert(row);
    });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    Localization::instance().applyLanguageSetting(QStringLiteral("zh_CN"));
    // Row 0 is a section title and row 9 is Backup with its timeout text. Other rows may be
    // announced too, so only these two are required.
    EXPECT_TRUE(changed.contains(0) && changed.contains(9));
    EXPECT_NE(titles(model)[0], section);
    EXPECT_TRUE(titles(model)[0].startsWith(appLocalizations().text(QStringLiteral("proxyGroup"))));
    EXPECT_NE(role(model, 9, AuroraProxiesModel::DelayTextRole).toString(), timedOut);
    // Switching back must restore both texts exactly, and it also leaves the shared language in
    // English.
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    EXPECT_EQ(titles(model)[0], section);
    EXPECT_EQ(role(model, 9, AuroraProxiesModel::DelayTextRole).toString(), timedOut);
    EXPECT_EQ(resets, 0);
}

TEST_F(AuroraProxies, OneGroupHidesTheChipsAndLeavingClearsTheSearch)
{
    setGroups(false);
    {
        // The inner block ends the model's life before the query holder is read, because it is the
        // model's destruction that has to clear the search.
        AuroraProxiesModel model(*holders, actions(), auroraDark(), nullptr, &favorites, &ranking);
        EXPECT_EQ(model.groupNames().size(), 1);
        model.setQuery(QStringLiteral("tokyo"));
        // One section title and Tokyo 01 remain. The lower-case query matches the capitalised
        // name, so case is ignored.
        EXPECT_EQ(titles(model).size(), 2);
        expose(QStringLiteral("aurora"), &model);
        ASSERT_TRUE(load("AuroraProxiesView { anchors.fill: parent; model: aurora }", QSize(420, 400)));
        settle(100);
        EXPECT_FALSE(find("aurora-chips")->isVisible());
        root.reset();
    }
    EXPECT_EQ(holders->get(proxiesQueryProvider).state(), QString());
}

} // namespace
} // namespace kestivo::test
