/*
 * Loads the tools page, single rows and home cards under the skins that bring a row kit, and
 * checks that the kit draws them, that they take taps and that a screen reader hears their value.
 * Rows are found by object name, and the helpers then reach the kit's item inside a row or collect
 * the shown items of a name. Skin and brightness are process-wide, so each test sets them and
 * refreshes the theme before it loads anything. A page that reads a ToolsModel is dropped with
 * root.reset() before the model goes.
 */
#include "views/tools_fixture.h"

#include "state/holders/app_config_notifier.h"
#include "support/accessible_tree.h"
#include "support/qt_printers.h"
#include "support/quick_harness.h"
#include "ui/ios_kit.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"
#include "views/tools/tools_model.h"

#include <QQmlProperty>

using namespace kestivo;
using namespace kestivo::test;

namespace {

// A settings page under the two skins with a row kit: every shared row,
// header and card is the kit's own.
class KitRows : public ToolsFixture {
protected:
    // Runs after a failed ASSERT too, so a test that stops halfway does not leave its skin or dark
    // theme to the next one. The refresh follows both changes, so the theme is worked out from the
    // restored values.
    void TearDown() override
    {
        ZuviUi::overrideIdForTesting(std::nullopt);
        Theme::instance()->setDark(false);
        Theme::instance()->refresh();
        ToolsFixture::TearDown();
    }
    // The kit's drawing hangs on a direct child named list-item-kit, whose item property holds the
    // row itself. The result is null when the row is not found, when it has no such child or when
    // that child holds nothing, so callers can assert on it.
    QQuickItem* kitRowOf(const char* name) const
    {
        auto* row = find(name);
        if (!row)
            return nullptr;
        for (QQuickItem* child : row->childItems())
            if (child->objectName() == QLatin1String("list-item-kit"))
                return QQmlProperty::read(child, QStringLiteral("item")).value<QQuickItem*>();
        return nullptr;
    }
    int countVisible(const char* name) const
    {
        return quick::countItems(root.get(), QString::fromLatin1(name), quick::Visibility::visibleOnly);
    }
    /// The shown items of that name, through the whole item tree.
    std::vector<QQuickItem*> visibleNamed(const char* name) const
    {
        std::vector<QQuickItem*> found;
        std::vector<QQuickItem*> todo { root.get() };
        // Works through a stack, so the items come out in no useful order. A hidden item is left
        // out, but the search still goes on through its children.
        while (!todo.empty()) {
            QQuickItem* item = todo.back();
            todo.pop_back();
            if (item->objectName() == QLatin1String(name) && item->isVisible())
                found.push_back(item);
            for (QQuickItem* child : item->childItems())
                todo.push_back(child);
        }
        return found;
    }
};

} // namespace

TEST_F(KitRows, ToolsPageIsDrawnByTheSkinsKitInLightAndDark)
{
    // What differs between the two kits: the type of their rows, the name of their separators, and
    // whether the switch is the kit's own IosToggle or another one.
    struct Skin {
        const char* id;
        const char* rowType;
        const char* separator;
        bool ownSwitch;
    };
    const Skin skins[]
        = { { "ios", "IosRow", "ios-separator", true }, { "plain", "PlainRow", "plain-divider", false } };
    for (const auto& skin : skins) {
        for (const bool dark : { false, true }) {
            ZuviUi::overrideIdForTesting(QString::fromLatin1(skin.id));
            Theme::instance()->setDark(dark);
            Theme::instance()->refresh();
            ToolsModel model(services());
            expose(QStringLiteral("tools"), &model);
            ASSERT_TRUE(load("ToolsPage { model: tools }", QSize(420, 1300)));
            settle(150);
            const std::string what = std::string(skin.id) + (dark ? " dark" : " light");

            auto* dashboard = kitRowOf("tools-row-dashboard");
            ASSERT_NE(dashboard, nullptr) << what;
            // The class name of a type written in QML can carry a generated ending, so only its
            // start is compared.
            EXPECT_TRUE(QString::fromLatin1(dashboard->metaObject()->className()).startsWith(skin.rowType))
                << what << ' ' << dashboard->metaObject()->className();
            EXPECT_EQ(countVisible("list-item-tile"), 0) << what;
            EXPECT_EQ(countVisible("section-card"), 0) << what << ": the kit's group, not the default card";
            EXPECT_GT(countVisible("section-kit-group"), 0) << what;
            // One hairline between each two neighbouring rows of a section,
            // each a whole device pixel tall: the GL rasteriser leaves out a
            // thinner line that falls between pixel centres.
            EXPECT_GT(countVisible(skin.separator), 0) << what;
            for (const auto* line : visibleNamed(skin.separator))
                EXPECT_GE(line->height() * line->window()->effectiveDevicePixelRatio(), 1.0) << what;

            // The switch row flips the setting through whichever switch the
            // kit draws, in both directions.
            auto* autoLaunch = find("tools-row-autoLaunch");
            ASSERT_NE(autoLaunch, nullptr) << what;
            auto* toggle = quick::findItem(autoLaunch, QStringLiteral("list-item-switch"));
            ASSERT_NE(toggle, nullptr) << what;
            EXPECT_EQ(QString::fromLatin1(toggle->metaObject()->className()).startsWith("IosToggle"), skin.ownSwitch)
                << what << ' ' << toggle->metaObject()->className();
            // Compared with the value found here, so the test does not depend on whether the
            // setting starts on or off.
            const bool before = holders->get(appSettingProvider).state().autoLaunch;
            // The first tap lands on the switch, the second on the kit's row around it. Each must
            // flip the setting exactly once: if a tap were handled by both the switch and the row,
            // the value would end where it began.
            tap(toggle);
            settle(50);
            EXPECT_EQ(holders->get(appSettingProvider).state().autoLaunch, !before) << what;
            tap(kitRowOf("tools-row-autoLaunch"));
            settle(50);
            EXPECT_EQ(holders->get(appSettingProvider).state().autoLaunch, before) << what;

            grab(QStringLiteral("kit-tools-%1-%2").arg(QLatin1String(skin.id), dark ? "dark" : "light"));
            // The model belongs to this round of the loop and is destroyed at its end, so the page
            // bound to it goes first.
            root.reset();
        }
    }
}

// The tools page hands its icons over without a colour: each tile takes the
// colour of its glyph, so the page is not one blue column; a row that gives
// its icon a colour keeps it on the tile.
TEST_F(KitRows, IosRowsPutLeadingIconsOnTilesOfTheirOwnColours)
{
    ZuviUi::overrideIdForTesting(QStringLiteral("ios"));
    Theme::instance()->refresh();
    ToolsModel model(services());
    expose(QStringLiteral("tools"), &model);
    ASSERT_TRUE(load("ToolsPage { model: tools }", QSize(420, 1300)));
    settle(150);
    // Tiles of the same colour fall together here, so its size is the number of different colours
    // on the page.
    QSet<QRgb> colours;
    int tiles = 0;
    for (const auto* item : visibleNamed("ios-row-tile")) {
        ++tiles;
        const QString icon = item->property("icon").toString();
        const QColor colour = item->property("color").value<QColor>();
        EXPECT_EQ(colour, IosKit::instance()->tileColorFor(icon)) << icon.toStdString();
        colours.insert(colour.rgba());
    }
    // The checks in the loop pass when there are no tiles at all; these two bounds make sure that
    // there were some, in at least three colours.
    EXPECT_GT(tiles, 5);
    EXPECT_GT(colours.size(), 2);
    grab(QStringLiteral("kit-tools-ios-tiles"));
    root.reset();

    // Both rows use the same icon, so a difference between their tiles can come only from
    // iconColor.
    ASSERT_TRUE(load("Column { width: 390\n"
                     "  ListItem { objectName: 'own'; width: parent.width; title: 'Own'; icon: 'settings';"
                     " iconColor: '#ff3b30' }\n"
                     "  ListItem { objectName: 'none'; width: parent.width; title: 'None'; icon: 'settings' } }",
                     QSize(390, 120)));
    settle(100);
    // Both tiles have the same object name, so the search starts from the row and not from the
    // root.
    auto tileOf = [&](const char* name) {
        return quick::findItem(find(name), QStringLiteral("ios-row-tile"), quick::Visibility::visibleOnly);
    };
    ASSERT_NE(tileOf("own"), nullptr);
    ASSERT_NE(tileOf("none"), nullptr);
    EXPECT_EQ(tileOf("own")->property("color").value<QColor>(), QColor(0xff, 0x3b, 0x30));
    EXPECT_EQ(tileOf("none")->property("color").value<QColor>(),
              IosKit::instance()->tileColorFor(QStringLiteral("settings")));
}

TEST_F(KitRows, HomeModuleCardsAreKitRowsThatTakeTaps)
{
    ZuviUi::overrideIdForTesting(QStringLiteral("ios"));
    Theme::instance()->refresh();
    ASSERT_TRUE(load("Rectangle { color: Theme.shellBackground\n"
                     "  property int taps: 0\n"
                     "  SectionCard { y: 16; width: parent.width; separated: true\n"
                     "    HomeModuleCard { objectName: 'mode'; width: parent.width; icon: 'alt_route'\n"
                     "      label: 'Mode'; name: 'Rule'; trailing: 'arrow_downward'; onTapped: taps++ }\n"
                     "    HomeModuleCard { objectName: 'node'; width: parent.width; icon: 'public'\n"
                     "      label: 'Node'; name: '香港 02'; loading: true; onTapped: taps++ } } }",
                     QSize(380, 180)));
    settle(100);
    EXPECT_EQ(countVisible("home-card-kit"), 2);
    EXPECT_EQ(quick::countItems(root.get(), QStringLiteral("home-card-own")), 0)
        << "no card of its own beside the kit row";
    // Two cards in a separated section have one gap between them, and so one line.
    EXPECT_EQ(countVisible("ios-separator"), 1);
    tap(find("mode"));
    tap(find("node"));
    // The second card is loading and still takes its tap, as it does when it draws itself.
    EXPECT_EQ(root->property("taps").toInt(), 2);
    grab(QStringLiteral("kit-home-cards-ios"));
}

// A kit draws the card's value in its trailing view, which a screen reader
// does not read: the row says the value after its title, and follows it.
TEST_F(KitRows, HomeModuleCardsTellAScreenReaderTheirValue)
{
    accessible::Active active;
    for (const char* skin : { "ios", "plain" }) {
        SCOPED_TRACE(skin);
        ZuviUi::overrideIdForTesting(QString::fromLatin1(skin));
        Theme::instance()->refresh();
        ASSERT_TRUE(load("Column { width: 380\n"
                         "  HomeModuleCard { objectName: 'node'; width: parent.width; icon: 'public'\n"
                         "    label: 'Node'; name: 'Node 1' } }",
                         QSize(380, 80)));
        settle(100);
        // The row is found by its label, which is its accessible name; the card's value is
        // expected in the description.
        auto* row = accessible::only(*window, QAccessible::ListItem, QStringLiteral("Node"));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->text(QAccessible::Description), QStringLiteral("Node 1"));
        // "name" is the card's value, not its object name. The same accessible row is read again
        // afterwards, so the new text has to reach the existing one.
        find("node")->setProperty("name", QStringLiteral("Node 2"));
        settle(50);
        EXPECT_EQ(row->text(QAccessible::Description), QStringLiteral("Node 2"));
        root.reset();
    }
}
