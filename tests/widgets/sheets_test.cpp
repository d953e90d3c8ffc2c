/*
 * Drives a sheet host in a live QML view and checks which container SheetService picks, how its
 * panel moves over time and what the caller is answered. The fixture writes a small page to a
 * temporary folder and loads a host whose one row opens it, at a width chosen by the test. 600 and
 * 601 are the widths that matter, since the presentation changes between them. SheetService and
 * DialogService are reached through instance(), so their state is shared between tests, and each
 * test here ends with its sheet closed. Waits of different lengths place a check in the middle of
 * an animation or after it.
 */
#include "support/async_test.h"
#include "support/qml_view_fixture.h"
#include "ui/dialog_service.h"
#include "widgets/input_dialogs.h"
#include "widgets/sheet_service.h"

#include <QFile>
#include <QQmlProperty>
#include <QTemporaryDir>

using namespace kestivo;
using namespace kestivo::test;

namespace {

// The card's y of 60 is the number the sourceRect checks expect, as the row sits at the card's
// top. The quoted SubPage.qml is a placeholder that has to be swapped for a real file URL before
// loading.
const QByteArray kPage = R"(
SheetHost {
    id: host
    objectName: "host"
    Rectangle { anchors.fill: parent; color: Theme.bgTop
        Text { x: 16; y: 16; text: "The page below"; color: Theme.textPrimary } }
    SectionCard {
        objectName: "row-card"
        y: 60
        width: parent.width
        ListItem { objectName: "open-row"; width: parent.width; rowKind: "open"; title: "Bypass domains"
                   openPage: "SubPage.qml" }
    }
}
)";

class SheetHostView : public QmlViewFixture {
protected:
    // The page file is a local, so it is flushed and closed when this returns, before a test can
    // open it through the row.
    void SetUp() override
    {
        QmlViewFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        QFile page(dir.path() + "/SubPage.qml");
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("import QtQuick\nRectangle { color: 'transparent'\n"
                   "  Text { anchors.centerIn: parent; text: 'Sub page'; color: 'grey' } }\n");
    }
    // Replaces the placeholder together with its quotes and puts the quotes back around the URL.
    // The URL is encoded so that a folder name with spaces or other special characters still gives
    // a valid one. The replacement works on a copy, so kPage keeps its placeholder for the next
    // test.
    QQuickItem* loadPage(int width)
    {
        QByteArray body = kPage;
        body.replace("\"SubPage.qml\"", "\"" + QUrl::fromLocalFile(dir.path() + "/SubPage.qml").toEncoded() + "\"");
        return load(body, QSize(width, 700));
    }
    // Looks the panel up afresh on each call, because it does not exist until a first sheet has
    // opened.
    QQuickItem* panel() const { return find("sheet-panel"); }
    double progress() const { return root->property("progress").toDouble(); }

    // Deletes the folder with the fixture. It is a member because the page is read from it during
    // the test's body, when the row is tapped.
    QTemporaryDir dir;
};

TEST_F(SheetHostView, AMobileRowGrowsItsPageOutOfTheRow)
{
    ASSERT_TRUE(loadPage(600));
    EXPECT_EQ(panel(), nullptr) << "the panel is made with the first sheet";
    EXPECT_EQ(find("sheet-barrier"), nullptr);
    tap(find("open-row"));
    // The presentation is already decided when the tap returns, while the panel's size still has
    // to grow.
    EXPECT_EQ(SheetService::instance()->presentation(), SheetService::GrowingPage);
    settle(60);
    EXPECT_LT(panel()->width(), 600) << "still growing";
    grab(QStringLiteral("sheet-growing"));
    settle(400);
    EXPECT_DOUBLE_EQ(progress(), 1);
    EXPECT_DOUBLE_EQ(panel()->width(), 600);
    EXPECT_DOUBLE_EQ(panel()->height(), 700);
    grab(QStringLiteral("sheet-grown"));
    SheetService::instance()->dismiss();
    settle(450);
    // Kept to compare addresses below: after the first sheet the panel is hidden and reused, not
    // made again.
    QQuickItem* made = panel();
    EXPECT_FALSE(made->isVisible());

    // The next page grows on the same panel, from the start again.
    tap(find("open-row"));
    settle(60);
    EXPECT_EQ(panel(), made);
    EXPECT_LT(panel()->width(), 600) << "growing again";
    settle(400);
    EXPECT_DOUBLE_EQ(panel()->width(), 600);
    SheetService::instance()->dismiss();
    settle(450);
}

TEST_F(SheetHostView, TheRowHidesWhileItsPageIsOpenAndIsMeasuredAgainOnTheWayBack)
{
    ASSERT_TRUE(loadPage(600));
    QQuickItem* row = find("open-row");
    // Reads the item that the closed slot draws. While it is the row, the row is hidden in its
    // page; null means that the slot has let go of it and the row shows by itself.
    const auto drawnRow = [&] { return find("sheet-closed-slot")->property("sourceItem").value<QQuickItem*>(); };
    tap(row);
    settle(30);
    EXPECT_EQ(drawnRow(), row) << "drawn in the transform, hidden in its page";
    EXPECT_DOUBLE_EQ(root->property("sourceRect").toRectF().y(), 60);
    settle(400);
    EXPECT_EQ(drawnRow(), row) << "still hidden while its page is open";

    // The page below moved while this one was open: the way back ends where
    // the row is now, and the row shows again once the page is gone.
    find("row-card")->setY(200);
    SheetService::instance()->dismiss();
    settle(30);
    EXPECT_DOUBLE_EQ(root->property("sourceRect").toRectF().y(), 200);
    EXPECT_EQ(drawnRow(), row);
    grab(QStringLiteral("sheet-shrinking"));
    settle(450);
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_EQ(drawnRow(), nullptr);
}

TEST_F(SheetHostView, ARowGoneWhileItsPageIsOpenLeavesTheWayBackWhereItWas)
{
    ASSERT_TRUE(loadPage(600));
    tap(find("open-row"));
    settle(450);
    // Deletes the row at once, not later through the event loop, so the way back begins with
    // nothing left to measure. The last measured rectangle, at y 60, has to serve instead, and
    // sourceItem must read null and not point to the deleted row.
    delete find("open-row");
    SheetService::instance()->dismiss();
    settle(30);
    EXPECT_DOUBLE_EQ(root->property("sourceRect").toRectF().y(), 60);
    EXPECT_EQ(find("sheet-closed-slot")->property("sourceItem").value<QQuickItem*>(), nullptr);
    settle(450);
    EXPECT_FALSE(panel()->isVisible());
}

TEST_F(SheetHostView, AWideRowOpensASideSheetOfAtMost360)
{
    ASSERT_TRUE(loadPage(601));
    tap(find("open-row"));
    EXPECT_EQ(SheetService::instance()->presentation(), SheetService::SideSheet);
    settle(450);
    EXPECT_DOUBLE_EQ(panel()->width(), 360);
    // The sheet is held to the right edge: in a view of 601 it spans x 241 to 601.
    EXPECT_DOUBLE_EQ(panel()->x(), 601 - 360);
    EXPECT_TRUE(find("scaffold-close")->isVisible()) << "no actions: a close button";
    EXPECT_FALSE(find("scaffold-back")->isVisible());
    grab(QStringLiteral("side-sheet"));
    tap(find("scaffold-close"));
    settle(300);
    EXPECT_FALSE(SheetService::instance()->open());
    EXPECT_FALSE(panel()->isVisible());
}

// The width passed to showSheet decides the container, not the width of the view: the view stays
// 600 wide here, yet passing 601 gives a side sheet.
TEST_F(SheetHostView, ShowSheetPicksTheBottomSheetUpTo600AndAnswersTheCaller)
{
    ASSERT_TRUE(loadPage(600));
    QFile body(dir.path() + "/Menu.qml");
    ASSERT_TRUE(body.open(QIODevice::WriteOnly));
    body.write(
        "import QtQuick\nimport Kestivo\nAdaptiveSheetScaffold { property QtObject model; property int sheetType\n"
        "  type: sheetType; title: 'More'\n"
        "  Rectangle { objectName: 'menu-item'; width: parent.width; height: 120; color: 'transparent'\n"
        "    TapHandler { onTapped: SheetService.close('chosen') } } }\n");
    // Closed by hand because the QFile is still in scope when the sheet loads it, and text left in
    // its buffer would not be on disk yet.
    body.close();
    const QUrl menu = QUrl::fromLocalFile(body.fileName());

    auto asked = SheetService::instance()->showSheet(menu, nullptr, 600);
    EXPECT_EQ(SheetService::instance()->presentation(), SheetService::BottomSheet);
    settle(400);
    EXPECT_TRUE(find("sheet-drag-handle")->isVisible());
    grab(QStringLiteral("bottom-sheet"));
    tap(find("menu-item"));
    EXPECT_EQ(await(std::move(asked)), std::optional<QVariant>(QStringLiteral("chosen")));
    // Lets the bottom sheet leave before the next one opens, so that the second half starts from a
    // closed host.
    settle(400);

    auto side = SheetService::instance()->showSheet(menu, nullptr, 601);
    EXPECT_EQ(SheetService::instance()->presentation(), SheetService::SideSheet);
    settle(100);
    tap(find("sheet-barrier"));
    // A tap on the barrier answers with an empty optional, which a caller can tell apart from a
    // chosen value.
    EXPECT_EQ(await(std::move(side)), std::nullopt);
    settle(300);
}

TEST_F(SheetHostView, ASheetOpenedFromASheetShowsOverItAndAnswersItsOwnCaller)
{
    ASSERT_TRUE(loadPage(601));
    QFile body(dir.path() + "/Menu.qml");
    ASSERT_TRUE(body.open(QIODevice::WriteOnly));
    body.write("import QtQuick\nimport Kestivo\nRectangle { property QtObject model; property int sheetType\n"
               "  implicitHeight: 200; color: 'transparent'\n"
               "  Rectangle { objectName: 'menu-item'; width: parent.width; height: 120; color: 'transparent'\n"
               "    TapHandler { onTapped: SheetService.close('chosen') } } }\n");
    body.close();

    tap(find("open-row"));
    settle(450);
    // The point at x 501, y 650 lies inside the side sheet, which begins at x 241, and away from
    // the page's centred text.
    tapAt(QPointF(601 - 100, 650));
    settle(50);
    ASSERT_TRUE(SheetService::instance()->open()) << "a tap inside the sheet leaves it open";
    // A row of the open page asks for another sheet.
    auto asked = SheetService::instance()->showSheet(QUrl::fromLocalFile(body.fileName()), nullptr, 601);
    settle(450);
    QQuickItem* item = find("menu-item");
    ASSERT_TRUE(item && item->isVisible()) << "the new sheet is shown";
    tap(item);
    // The value given to close() goes to the caller of the upper sheet, and the page opened by the
    // row stays open below it.
    EXPECT_EQ(await(std::move(asked)), std::optional<QVariant>(QStringLiteral("chosen")));
    settle(450);
    EXPECT_TRUE(SheetService::instance()->open()) << "the first sheet stays";
    EXPECT_TRUE(find("scaffold-close") && find("scaffold-close")->isVisible()) << "and is shown again";
    SheetService::instance()->dismiss();
    settle(300);
    EXPECT_FALSE(panel()->isVisible());
}

TEST_F(SheetHostView, EscClosesADialogOverASheetBeforeTheSheet)
{
    QByteArray body = kPage;
    // The searched text has to match the start of kPage exactly, indentation included. Without a
    // match the brace appended below would have no partner and the page would not load. The host
    // is no longer the root here, so it needs anchors.fill to get a size.
    body.replace("SheetHost {\n    id: host\n    objectName: \"host\"",
                 "OverlayHost {\nSheetHost {\n    id: host\n    objectName: \"host\"\n    anchors.fill: parent");
    body.append("}\n");
    body.replace("\"SubPage.qml\"", "\"" + QUrl::fromLocalFile(dir.path() + "/SubPage.qml").toEncoded() + "\"");
    ASSERT_TRUE(load(body, QSize(601, 700)));
    tap(find("open-row"));
    settle(450);
    ASSERT_TRUE(SheetService::instance()->open());

    // A row of the sheet asks for a value.
    auto asked = showInputDialog(QStringLiteral("Port"), QStringLiteral("7890"));
    settle(200);
    ASSERT_TRUE(DialogService::instance()->open());
    pressKey(Qt::Key_Escape);
    settle(50);
    EXPECT_FALSE(DialogService::instance()->open()) << "the dialog goes first";
    EXPECT_TRUE(SheetService::instance()->open()) << "the sheet stays";
    // Esc counts as no answer, even though the field held 7890.
    EXPECT_EQ(await(std::move(asked)), std::nullopt);
    pressKey(Qt::Key_Escape);
    settle(300);
    EXPECT_FALSE(SheetService::instance()->open());
}

} // namespace
