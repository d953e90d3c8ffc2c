/*
 * Tests an editable list at two levels: the model alone, and the QML page driven by taps and mouse
 * events sent to its window. The model does not apply a change itself; it emits the new list, and
 * the listener decides whether to set it. The first page test sets it back, as an owner would,
 * while the other tests just record it. A drag has to go through press, hold, moves and release in
 * that order, and a manual clock makes the scrolling at the list's edge exact.
 */
#include "widgets/input_dialogs.h"
#include "widgets/list_input_model.h"
#include "widgets/reorder_drag.h"

#include "support/async_test.h"
#include "support/manual_scheduler.h"
#include "support/qml_view_fixture.h"
#include "ui/dialog_service.h"

#include <QMouseEvent>
#include <QQmlProperty>

using namespace kestivo;
using namespace kestivo::test;

namespace {

TEST(ListInputModel, UniquenessIsExactAndAllowsTheEditedEntry)
{
    // Two entries that differ in case alone may stand side by side, and a leading space also makes
    // a different entry. While "example.org" is edited it may keep its own text, but it may not
    // become "lan", which belongs to another entry.
    const QStringList items { "example.org", "Example.org", "lan" };
    const struct {
        QString candidate;
        std::optional<QString> editing;
        bool refused;
    } cases[] = {
        { "example.org", std::nullopt, true },          { "EXAMPLE.org", std::nullopt, false },
        { " example.org", std::nullopt, false },        { "example.org", QStringLiteral("example.org"), false },
        { "lan", QStringLiteral("example.org"), true }, { "new.net", QStringLiteral("lan"), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListInputModel::uniqueness(items, c.candidate, c.editing).has_value(), c.refused)
            << c.candidate.toStdString();
    EXPECT_EQ(ListInputModel::uniqueness(items, "lan", std::nullopt),
              std::optional<QString>("Current Value already exists"));
}

TEST(ListInputModel, ReorderAndRemoveReportNewLists)
{
    ListInputModel model;
    model.setItems({ "a", "b", "c" });
    QList<QStringList> reported;
    QObject::connect(&model, &ListInputModel::changeRequested, [&](const QStringList& l) { reported.append(l); });
    // The second index is the place in the finished list: moving "a" from 0 to 2 gives b, c, a.
    // Nobody sets the result, so the next call starts from a, b, c again and gives c, a, b.
    model.reorder(0, 2);
    model.reorder(2, 0);
    model.remove("b");
    // Removing an unknown entry still reports, with the list unchanged.
    model.remove("missing");
    EXPECT_EQ(reported, (QList<QStringList> { { "b", "c", "a" }, { "c", "a", "b" }, { "a", "c" }, { "a", "b", "c" } }));
}

class ListInputPage : public QmlViewFixture { };

TEST_F(ListInputPage, AddsAndEditsThroughTheDialogRefusingDuplicates)
{
    ASSERT_TRUE(load("OverlayHost {\n"
                     "  property alias listModel: listModel\n"
                     "  Rectangle { anchors.fill: parent; color: Theme.bgTop }\n"
                     "  ListInputPage { anchors.fill: parent\n"
                     "    model: ListInputModel { id: listModel; title: 'Bypass domains'\n"
                     "                            items: ['localhost', '*.lan', '192.168.0.0/16'] } } }"));
    auto& model = *QQmlProperty::read(root.get(), "listModel").value<ListInputModel*>();
    QList<QStringList> reported;
    // Setting the list back closes the loop, so that the later edit and drag work on the list with
    // the added entry.
    QObject::connect(&model, &ListInputModel::changeRequested, [&](const QStringList& l) {
        reported.append(l);
        model.setItems(l);
    });
    settle(100);
    grab(QStringLiteral("list-input-page"));

    tap(find("list-input-add"));
    settle(200);
    auto* dialog = qobject_cast<AddDialogModel*>(DialogService::instance()->model());
    ASSERT_TRUE(dialog);
    // Already in the list, so the dialog stays open with the error. "*.LAN" is then accepted,
    // because the comparison is case-sensitive.
    dialog->setText("*.lan");
    dialog->confirm();
    EXPECT_EQ(dialog->errorText(), QStringLiteral("Current Value already exists"));
    grab(QStringLiteral("list-input-duplicate"));
    dialog->setText("*.LAN");
    dialog->confirm();
    settle(100);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported.last(), (QStringList { "localhost", "*.lan", "192.168.0.0/16", "*.LAN" }));

    // An edit confirmed unchanged is accepted. (The closed dialog's layer
    // holds presses while it fades out.)
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* barrier = find("dialog-barrier");
        return !barrier || !barrier->isVisible();
    }));
    tap(find("entry-0"));
    settle(200);
    // Read again, since the earlier pointer belongs to the dialog that was closed.
    dialog = qobject_cast<AddDialogModel*>(DialogService::instance()->model());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->text(), QStringLiteral("localhost"));
    dialog->confirm();
    settle(100);
    EXPECT_EQ(reported.last(), model.items());
    // Confirming without a change still reports once more, with a list equal to the current one.
    EXPECT_EQ(reported.size(), 2);

    // Press and hold the first entry, drag it two rows down, let go.
    const QPointF from = find("entry-0")->mapToScene(QPointF(100, 40));
    const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        // A move names no button: one that did would count as a new press.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, at, button, buttons, Qt::NoModifier);
        // sendEvent delivers before it returns, so an event on the stack is enough.
        QCoreApplication::sendEvent(window.get(), &event);
    };
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // Long enough for the press to count as a hold; moving earlier would not lift the entry.
    settle(1000);
    // Eight moves of 20 make 160, two rows of 80, which takes "localhost" from index 0 to index 2.
    for (int dy = 20; dy <= 160; dy += 20) {
        mouse(QEvent::MouseMove, from + QPointF(0, dy), Qt::LeftButton);
        settle(10);
    }
    grab(QStringLiteral("list-input-dragging"));
    // The buttons of a release event are those still down afterwards, hence none.
    mouse(QEvent::MouseButtonRelease, from + QPointF(0, 160), Qt::NoButton);
    settle(50);
    EXPECT_EQ(reported.last(), (QStringList { "*.lan", "192.168.0.0/16", "localhost", "*.LAN" }));

    model.setItems({});
    settle(50);
    grab(QStringLiteral("list-input-empty"));
}

TEST_F(ListInputPage, ADraggedEntryPushesTheOthersAsideAndScrollsTheListAtItsEdge)
{
    QStringList entries;
    // 30 rows of 80 are 2400 high, which leaves room for the 800 scrolled below.
    for (int i = 0; i < 30; ++i)
        entries.append(QStringLiteral("host-%1.example").arg(i));
    ASSERT_TRUE(load("Rectangle { color: Theme.bgTop\n"
                     "  property alias listModel: listModel\n"
                     "  ListInputPage { anchors.fill: parent; model: ListInputModel { id: listModel } } }"));
    auto& model = *QQmlProperty::read(root.get(), "listModel").value<ListInputModel*>();
    model.setItems(entries);
    QList<QStringList> reported;
    QObject::connect(&model, &ListInputModel::changeRequested, [&](const QStringList& l) { reported.append(l); });
    settle(100);
    auto* drag = root->findChild<ReorderDrag*>(QStringLiteral("list-input-drag"));
    ASSERT_TRUE(drag);
    test::ManualScheduler clock;
    // Replaced before the drag starts, so that the edge scrolling follows this clock. The real
    // time spent in settle() does not move the list.
    drag->setScheduler(clock);
    QQuickItem* list = find("list-input-list");

    const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        // A move names no button: one that did would count as a new press.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, at, button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &event);
    };
    const QPointF from = find("entry-1")->mapToScene(QPointF(100, 40));
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    settle(1000);
    ASSERT_EQ(drag->draggedIndex(), 1);

    // Over the next place the entry there stands one row up, in time.
    for (int dy = 20; dy <= 100; dy += 20) {
        mouse(QEvent::MouseMove, from + QPointF(0, dy), Qt::LeftButton);
        settle(10);
    }
    // 100 below the middle of row 1 is within row 2, so that entry moves up by one row of 80 to
    // fill the gap, and entry 3 stays where it is.
    EXPECT_EQ(drag->targetIndex(), 2);
    EXPECT_DOUBLE_EQ(find("entry-2")->property("shift").toDouble(), -80);
    EXPECT_DOUBLE_EQ(find("entry-3")->property("shift").toDouble(), 0);
    settle(300);
    grab(QStringLiteral("list-input-moving-aside"));

    // Held at the bottom edge the list scrolls by itself, step by step.
    const QPointF edge(from.x(), 750);
    mouse(QEvent::MouseMove, edge, Qt::LeftButton);
    settle(10);
    EXPECT_TRUE(drag->scrolling());
    // Scrolling is switched on but has not moved yet, as the manual clock stands still until it is
    // advanced.
    EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), 0);
    // 800 ms in forty steps is one step every 20 ms.
    clock.advance(std::chrono::milliseconds(800));
    const double scrolled = list->property("contentY").toDouble();
    EXPECT_DOUBLE_EQ(scrolled, 40 * 20) << "forty steps of twenty";
    // The pointer has not moved since, and at a height of 750 it could reach row 9 at most (750 /
    // 80) in an unscrolled list. A target above 10 shows that it is worked out again as the rows
    // pass beneath.
    EXPECT_GT(drag->targetIndex(), 10);
    settle(30);
    QQuickItem* lifted = find("list-input-lifted");
    ASSERT_TRUE(lifted && lifted->isVisible());
    EXPECT_EQ(lifted->property("entryText").toString(), QStringLiteral("host-1.example"));
    EXPECT_NEAR(lifted->mapToScene(QPointF(0, 0)).y(), 750 - 40 + 8, 1)
        << "held where it was taken (grown about its middle)";
    grab(QStringLiteral("list-input-edge-scroll"));

    // Read before the release, which ends the drag.
    const int target = drag->targetIndex();
    mouse(QEvent::MouseButtonRelease, edge, Qt::NoButton);
    settle(50);
    EXPECT_FALSE(drag->scrolling());
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported.last().indexOf(QStringLiteral("host-1.example")), target);
    // The entry was moved, neither copied nor lost.
    EXPECT_EQ(reported.last().size(), 30);
}

} // namespace
