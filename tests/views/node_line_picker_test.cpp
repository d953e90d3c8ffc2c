// The route picker over a real node-line selection and preferences file:
// hidden without routes, the stored route reconciled with the offered list
// before the sheet opens, masked hosts, the pick and its toast.

#include "app/nodes/node_line_notifier.h"
#include "l10n/localization.h"
#include "support/async_test.h"
#include "support/press_catcher.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"
#include "views/proxies/node_line_picker_model.h"
#include "views/views_state_fixture.h"

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

using namespace std::chrono_literals;

class NodeLinePicker : public ViewsStateFixture {
protected:
    // Pins the skin to one id so that the look and the grabbed pictures do not depend on the
    // machine. The override comes before the refresh, so that the theme is refreshed with it in
    // place.
    void SetUp() override
    {
        ViewsStateFixture::SetUp();
        ZuviUi::overrideIdForTesting(QStringLiteral("ios"));
        Theme::instance()->refresh();
    }
    // Makes a route notifier that starts with the given route, or with the default one for
    // nullopt. It reports no connection and closes none, so re-applying the profile is the one
    // effect left to count.
    std::unique_ptr<NodeLineNotifier> notifier(std::optional<NodeLine> initial)
    {
        NodeLineNotifier::Services s {
            .applyProfileInBackground = [this]() -> QCoro::Task<> {
                ++applies;
                co_return;
            },
            .isConnected = [] { return false; },
            .shouldCloseConnectionsOnSwitch = [] { return false; },
            .closeConnections = []() -> QCoro::Task<> { co_return; },
            .log = [](const QString&) {},
        };
        return std::make_unique<NodeLineNotifier>(*prefs, s, initial, false);
    }
    // The offered list is read on each call, so a test can change it without building new deps.
    // The last callback drops the function it is given.
    NodeLinePickerModel::Deps deps(NodeLineNotifier& lines)
    {
        return { lines, [this] { return offered; }, [this](const QString& text) { toasts.append(text); },
                 [](QObject*, std::function<void()>) {} };
    }

    // A host name, an IPv4 and an IPv6 address: one for each form of masking checked below.
    QList<NodeLine> offered { { QStringLiteral("香港 BGP 入口"), QStringLiteral("entry.example.net") },
                              { QStringLiteral("Backup"), QStringLiteral("203.0.113.7") },
                              { QStringLiteral("IPv6"), QStringLiteral("2001:db8::1") } };
    QStringList toasts;
    int applies = 0;
};

TEST_F(NodeLinePicker, NoRoutesHideTheBar)
{
    offered.clear();
    auto lines = notifier(std::nullopt);
    NodeLinePickerModel picker(deps(*lines));
    EXPECT_FALSE(picker.available());
    expose(QStringLiteral("routes"), &picker);
    ASSERT_TRUE(load("Column { width: 400; NodeLineBar { width: 400; picker: routes }\n"
                     " HomeNodeLinePill { objectName: 'pill'; picker: routes } }",
                     QSize(400, 200)));
    // The bar is reached as the parent of its label.
    auto* bar = find("node-line-current")->parentItem();
    EXPECT_FALSE(bar->isVisible());
    // Being invisible is not enough: the height must be 0 as well, so that the hidden bar takes up
    // no space.
    EXPECT_EQ(bar->height(), 0);
    EXPECT_FALSE(find("pill")->isVisible());
}

TEST_F(NodeLinePicker, ARenamedRouteIsKeptQuietlyAndTheSheetShowsMaskedHosts)
{
    // The host is that of the offered "Backup" route, only the name differs.
    auto lines = notifier(NodeLine { QStringLiteral("Old name"), QStringLiteral("203.0.113.7") });
    NodeLinePickerModel picker(deps(*lines));
    EXPECT_TRUE(picker.available());
    EXPECT_EQ(picker.currentName(), QStringLiteral("Old name"));
    await(picker.showSheet());
    EXPECT_TRUE(picker.sheetOpen());
    // The stored route is matched by host, so it takes the name now offered for 203.0.113.7. The
    // host did not change, which is why nothing is re-applied.
    EXPECT_EQ(picker.currentName(), QStringLiteral("Backup"));
    EXPECT_EQ(applies, 0);
    const QVariantList rows = picker.rows();
    // Three offered routes plus the default one, which comes first and has no host.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].toMap().value("host").toString(), QString());
    EXPECT_EQ(rows[1].toMap().value("subtitle").toString(), QStringLiteral("e***.net"));
    EXPECT_EQ(rows[2].toMap().value("subtitle").toString(), QStringLiteral("203.***"));
    EXPECT_EQ(rows[3].toMap().value("subtitle").toString(), QStringLiteral("2001:***"));

    // The picker already counts its sheet as open here, so the QML loaded next has to start from
    // that state and not wait for a change.
    expose(QStringLiteral("routes"), &picker);
    ASSERT_TRUE(load("Rectangle { color: Theme.bgTop\n"
                     " Column { width: parent.width; NodeLineBar { width: parent.width; picker: routes }\n"
                     "  Item { width: 1; height: 16 }\n"
                     "  HomeNodeLinePill { x: 16; picker: routes } }\n"
                     " NodeLineSheet { picker: routes } }",
                     QSize(400, 600)));
    settle(300);
    grab(QStringLiteral("node_line_sheet_ios_light"));
    Theme::instance()->setDark(true);
    settle(100);
    grab(QStringLiteral("node_line_sheet_ios_dark"));

    // Picking the default route: switched, stored, re-applied and told.
    picker.pick(QString());
    // pick() may return before the switch is finished, so its results are waited for.
    ASSERT_TRUE(waitUntil([&] { return !picker.sheetOpen(); }));
    // The default route is stored as no route at all; pick() names it by the empty host.
    EXPECT_EQ(lines->value(), std::nullopt);
    // The re-apply runs in the background and is not tied to the sheet closing, so it is waited
    // for on its own.
    ASSERT_TRUE(waitUntil([&] { return applies == 1; }));
    EXPECT_EQ(toasts, QStringList { QStringLiteral("Switched to \"Default route\", re-applying nodes") });
    root.reset();
}

TEST_F(NodeLinePicker, ARouteNoLongerOfferedFallsBackBeforeTheSheetOpens)
{
    auto lines = notifier(NodeLine { QStringLiteral("Gone"), QStringLiteral("gone.example.org") });
    NodeLinePickerModel picker(deps(*lines));
    await(picker.showSheet());
    // Neither the name nor the host is among the offered routes, so the stored one is dropped in
    // favour of the default.
    EXPECT_EQ(lines->value(), std::nullopt);
    EXPECT_EQ(picker.currentHost(), QString());
    // Picking the route already selected closes the sheet without a toast.
    await(picker.pickLine(std::nullopt));
    EXPECT_FALSE(picker.sheetOpen());
    // This covers the fallback too: it changed the route without telling the user.
    EXPECT_TRUE(toasts.isEmpty());
}

/// The sheet belongs to its page: a page covered by another or left for
/// another tab takes its open sheet with it, and the picker knows it closed.
TEST_F(NodeLinePicker, APageHiddenClosesItsSheet)
{
    auto lines = notifier(std::nullopt);
    NodeLinePickerModel picker(deps(*lines));
    expose(QStringLiteral("routes"), &picker);
    // The sheet sits two items deep, so hiding the page below changes an ancestor and never
    // touches the sheet itself.
    ASSERT_TRUE(load("Item { Item { objectName: 'page'; anchors.fill: parent\n"
                     "  Item { anchors.fill: parent; NodeLineSheet { objectName: 'sheet'; picker: routes } } } }",
                     QSize(400, 600)));
    auto* sheet = root->findChild<QObject*>(QStringLiteral("sheet"));
    ASSERT_NE(sheet, nullptr);
    await(picker.showSheet());
    // Waits until the sheet is fully open, so that the page is not hidden in the middle of the
    // opening.
    ASSERT_TRUE(waitUntil([&] { return sheet->property("opened").toBool(); }));
    find("page")->setVisible(false);
    ASSERT_TRUE(waitUntil([&] { return !picker.sheetOpen(); }));
    // The picker's flag and the popup are checked apart, since a popup can stay visible while its
    // closing transition runs.
    EXPECT_TRUE(waitUntil([&] { return !sheet->property("visible").toBool(); }));
    root.reset();
}

/// The sheet takes every press on it and beside it: its header and rows are
/// its own, a tap beside it only closes it.
TEST_F(NodeLinePicker, NoPressOnTheSheetOrBesideItReachesThePage)
{
    auto lines = notifier(std::nullopt);
    NodeLinePickerModel picker(deps(*lines));
    expose(QStringLiteral("routes"), &picker);
    ASSERT_TRUE(load("Item { NodeLineSheet { objectName: 'sheet'; picker: routes } }", QSize(400, 600)));
    auto* sheet = root->findChild<QObject*>(QStringLiteral("sheet"));
    ASSERT_NE(sheet, nullptr);
    // Stands in for the page: a press that gets past the sheet is counted here.
    QQuickItem* catcher = addPressCatcher(*engine, root.get());
    ASSERT_NE(catcher, nullptr);
    catcher->setVisible(true);
    // Returns the result instead of asserting, because a fatal gtest assertion cannot be used in a
    // function that returns a value. The caller asserts it, so a sheet that fails to open stops
    // the test.
    const auto opened = [&] {
        await(picker.showSheet());
        const bool shown = waitUntil([&] { return sheet->property("opened").toBool(); });
        // The rows come with the opened sheet, which then grows to hold them.
        settle(200);
        return shown;
    };

    ASSERT_TRUE(opened());
    tapAt(popupPoint(sheet, 24));
    settle(100);
    EXPECT_TRUE(picker.sheetOpen()) << "a tap on the header keeps the sheet";
    EXPECT_EQ(caught(catcher), 0) << "a tap on the header reached the page";
    // Close to the top edge of the 400 by 600 window, clear of the sheet.
    tapAt(QPointF(200, 20));
    EXPECT_TRUE(waitUntil([&] { return !picker.sheetOpen(); })) << "a tap beside the sheet closes it";
    EXPECT_EQ(caught(catcher), 0) << "the closing tap reached the page";

    // The picker may count the sheet as closed while it is still on screen, so this waits until it
    // is gone before opening it again.
    ASSERT_TRUE(waitUntil([&] { return !sheet->property("visible").toBool(); }));
    ASSERT_TRUE(opened());
    // The row's object name ends in the full host, although its subtitle shows the masked one.
    tap(find("node-line-row-203.0.113.7"));
    EXPECT_TRUE(waitUntil([&] { return !picker.sheetOpen(); }));
    EXPECT_EQ(picker.currentHost(), QStringLiteral("203.0.113.7")) << "the row takes its tap";
    EXPECT_EQ(caught(catcher), 0) << "a tap on a row reached the page";
    root.reset();
}

TEST_F(NodeLinePicker, TheDefaultRouteIsNamedInTheInterfaceLanguage)
{
    // The language is set for the whole process, so it is fixed here and not taken from whatever
    // ran before.
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    auto lines = notifier(std::nullopt);
    NodeLinePickerModel picker(deps(*lines));
    expose(QStringLiteral("routes"), &picker);
    ASSERT_TRUE(load("NodeLineBar { width: 400; picker: routes }", QSize(400, 60)));
    QQuickItem* current = find("node-line-current");
    EXPECT_EQ(current->property("text").toString(), QStringLiteral("Default route"));
    // The QML is not loaded again: the same text item has to change in place.
    Localization::instance().applyLanguageSetting(QStringLiteral("zh_CN"));
    EXPECT_EQ(current->property("text").toString(), QStringLiteral("默认线路"));
    // Checks the way back and leaves the shared setting in English.
    Localization::instance().applyLanguageSetting(QStringLiteral("en"));
    EXPECT_EQ(current->property("text").toString(), QStringLiteral("Default route"));
    root.reset();
}

} // namespace
} // namespace kestivo::test
