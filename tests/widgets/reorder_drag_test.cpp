#include "support/manual_scheduler.h"
#include "widgets/reorder_drag.h"

#include <gtest/gtest.h>

using namespace kestivo;
using namespace std::chrono_literals;

namespace {

/// Ten rows of 80 in a view 400 high that scrolls from 0 to 400, moving its
/// content when the drag asks.
struct DraggedList {
    test::ManualScheduler clock;
    ReorderDrag drag;
    QList<QPair<int, int>> reorders;

    DraggedList()
    {
        drag.setScheduler(clock);
        drag.setRowHeight(80);
        drag.setCount(10);
        drag.setViewportHeight(400);
        drag.setMaxContentY(400);
        QObject::connect(&drag, &ReorderDrag::scrollRequested, [this](double y) { drag.setContentY(y); });
        QObject::connect(&drag, &ReorderDrag::reordered, [this](int from, int to) { reorders.append({ from, to }); });
    }
};

TEST(ReorderDrag, TheLiftedRowLandsWhereItsMiddleIsAndTheRowsBetweenMoveAside)
{
    DraggedList list;
    list.drag.start(0, 40);
    EXPECT_EQ(list.drag.draggedIndex(), 0);
    EXPECT_EQ(list.drag.targetIndex(), 0);

    // Past half a row it takes the next place; the rows it passed stand one
    // row up, the others stay.
    list.drag.move(40 + 39);
    EXPECT_EQ(list.drag.targetIndex(), 0);
    list.drag.move(40 + 41);
    EXPECT_EQ(list.drag.targetIndex(), 1);
    list.drag.move(40 + 160);
    EXPECT_EQ(list.drag.targetIndex(), 2);
    EXPECT_DOUBLE_EQ(list.drag.dragOffset(), 160);
    const int from = list.drag.draggedIndex();
    const int target = list.drag.targetIndex();
    EXPECT_DOUBLE_EQ(list.drag.shiftFor(0, from, target), 0) << "the lifted row follows the pointer instead";
    EXPECT_DOUBLE_EQ(list.drag.shiftFor(1, from, target), -80);
    EXPECT_DOUBLE_EQ(list.drag.shiftFor(2, from, target), -80);
    EXPECT_DOUBLE_EQ(list.drag.shiftFor(3, from, target), 0);

    list.drag.finish();
    EXPECT_EQ(list.reorders, (QList<QPair<int, int>> { { 0, 2 } }));
    EXPECT_EQ(list.drag.draggedIndex(), -1);
    EXPECT_DOUBLE_EQ(list.drag.shiftFor(1, list.drag.draggedIndex(), list.drag.targetIndex()), 0);
}

TEST(ReorderDrag, DraggingUpMovesTheRowsBelowAsideAndADropInPlaceReportsNothing)
{
    DraggedList list;
    list.drag.start(3, 280);
    list.drag.move(280 - 170);
    EXPECT_EQ(list.drag.targetIndex(), 1);
    const int from = list.drag.draggedIndex();
    const int target = list.drag.targetIndex();
    EXPECT_DOUBLE_EQ(list.drag.shiftFor(0, from, target), 0);
    EXPECT_DOUBLE_EQ(list.drag.shiftFor(1, from, target), 80);
    EXPECT_DOUBLE_EQ(list.drag.shiftFor(2, from, target), 80);
    EXPECT_DOUBLE_EQ(list.drag.shiftFor(4, from, target), 0);

    // Far beyond the ends it stays within the list.
    list.drag.move(-5000);
    EXPECT_EQ(list.drag.targetIndex(), 0);
    list.drag.move(280);
    list.drag.finish();
    EXPECT_TRUE(list.reorders.isEmpty());
}

TEST(ReorderDrag, HeldPastTheBottomEdgeTheListScrollsUntilItsEnd)
{
    DraggedList list;
    list.drag.start(1, 120);
    list.drag.move(390); // the row's bottom is 30 past the edge
    EXPECT_TRUE(list.drag.scrolling());
    list.clock.advance(19ms);
    EXPECT_DOUBLE_EQ(list.drag.contentY(), 0) << "one step each 20 ms";
    list.clock.advance(1ms);
    EXPECT_DOUBLE_EQ(list.drag.contentY(), 20) << "at most 20 a step";
    // The pointer holds still: the row stays under it and travels on
    // through the list.
    EXPECT_DOUBLE_EQ(list.drag.dragOffset(), 270 + 20);
    list.clock.advance(200ms);
    EXPECT_DOUBLE_EQ(list.drag.contentY(), 220);
    EXPECT_EQ(list.drag.targetIndex(), 1 + static_cast<int>((40 + 270 + 220) / 80));
    list.clock.advance(2s);
    EXPECT_DOUBLE_EQ(list.drag.contentY(), 400) << "it stops at the end";
    EXPECT_FALSE(list.drag.scrolling());
    EXPECT_EQ(list.clock.pending(), 0U);
    EXPECT_EQ(list.drag.targetIndex(), 9);
    list.drag.finish();
    EXPECT_EQ(list.reorders, (QList<QPair<int, int>> { { 1, 9 } }));
}

TEST(ReorderDrag, ASmallOverlapScrollsSlowlyAndTheTopEdgeScrollsBack)
{
    DraggedList list;
    list.drag.setContentY(300);
    list.drag.start(5, 100); // row 5 lies at 400 - 300 = 100 in the view
    list.drag.move(100 - 100 - 5); // its top 5 above the edge
    list.clock.advance(20ms);
    EXPECT_DOUBLE_EQ(list.drag.contentY(), 295);
    list.clock.advance(20ms);
    EXPECT_DOUBLE_EQ(list.drag.contentY(), 290);

    // Back inside the view: the scrolling stops.
    list.drag.move(100);
    list.clock.advance(100ms);
    EXPECT_DOUBLE_EQ(list.drag.contentY(), 290);
    EXPECT_FALSE(list.drag.scrolling());

    // Less than a pixel past the edge is not worth a step; letting go ends it.
    list.drag.move(100 - 100 - 0.5);
    EXPECT_FALSE(list.drag.scrolling());
    list.drag.move(100 - 100 - 40);
    EXPECT_TRUE(list.drag.scrolling());
    list.drag.finish();
    EXPECT_FALSE(list.drag.scrolling());
    list.clock.advance(100ms);
    EXPECT_DOUBLE_EQ(list.drag.contentY(), 290);
}

} // namespace
