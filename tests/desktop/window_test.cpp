/*
 * Checks the size and place a window starts with, then how a Window steers a native QWindow
 * through start, compact view, hiding, closing and showing. The geometry functions work on the
 * screen data handed to them, so they get made-up displays. The Window tests attach a QWindow, run
 * init() before the rest and read most effects from the native window; their hooks grant the lock
 * at once, and one of them counts close requests.
 */
#include "desktop/window.h"
#include "desktop/window_geometry.h"

#include "support/async_test.h"

#include <QWindow>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;

TEST(WindowGeometry, StartSizeFromTheVisibleArea)
{
    // A visible area of 420 x 880 gives 380 x 800, that is 40 and 80 less. 1920 x 1040 stops at
    // 400 x 820, and 390 x 500 gives 360 x 480 where the same subtraction would leave 350 x 420.
    const struct {
        QSizeF visible;
        QSizeF expected;
    } cases[] = {
        { { 1920, 1040 }, { 400, 820 } },
        { { 390, 500 }, { 360, 480 } },
        { { 420, 880 }, { 380, 800 } },
    };
    // The full size is far larger than the visible area, so a mix-up of the two would give 400 x
    // 820 and fail the smaller rows.
    for (const auto& c : cases)
        EXPECT_EQ(WindowGeometry::startSize(DisplayInfo { { 4000, 4000 }, c.visible, {} }), c.expected);
    EXPECT_EQ(WindowGeometry::startSize(DisplayInfo { { 420, 880 }, std::nullopt, {} }), QSizeF(380, 800));
    EXPECT_EQ(WindowGeometry::startSize(std::nullopt), QSizeF(400, 820));
}

TEST(WindowGeometry, SavedPositionOnlyWhileADisplayHoldsIt)
{
    const QList<DisplayInfo> screens {
        { { 1920, 1080 }, QSizeF(1920, 1040), { 0, 0 } },
        { { 1920, 1080 }, QSizeF(1920, 1080), { -1920, 0 } },
    };
    // The size places the bottom-right corner: a start at (-2100, -500) ends at (-1700, 320),
    // inside the left screen, which spans x from -1920 to 0.
    const QSizeF size(400, 820);
    EXPECT_EQ(WindowGeometry::startPosition(0.0, 0.0, size, screens), std::nullopt) << "(0, 0) is centred";
    EXPECT_EQ(WindowGeometry::startPosition(std::nullopt, std::nullopt, size, screens), std::nullopt);
    EXPECT_EQ(WindowGeometry::startPosition(-1200.0, 100.0, size, screens), QPointF(-1200, 100));
    // Only the bottom-right corner on a display.
    EXPECT_EQ(WindowGeometry::startPosition(-2100.0, -500.0, size, screens), QPointF(-2100, -500));
    // A removed monitor: neither corner shown.
    EXPECT_EQ(WindowGeometry::startPosition(5000.0, 100.0, size, screens), std::nullopt);
    // Right and bottom edges are outside.
    EXPECT_EQ(WindowGeometry::startPosition(1920.0, 1080.0, size, screens), std::nullopt);
    EXPECT_EQ(WindowGeometry::startPosition(1919.0, 10.0, size, screens), QPointF(1919, 10));
}

TEST(Window, InitAndCompactToggle)
{
    QWindow native;
    int closeRequests = 0;
    bool schemeRegistered = false;
    Window window({ []() -> QCoro::Task<bool> { co_return true; }, [&] { schemeRegistered = true; },
                    [&] { ++closeRequests; }, [] {} });
    window.attach(&native);
    EXPECT_TRUE(await(window.init(WindowProps {})));
    EXPECT_TRUE(schemeRegistered);
    EXPECT_EQ(native.title(), "Kestivo");
    EXPECT_TRUE(native.flags() & Qt::FramelessWindowHint);
    EXPECT_EQ(native.minimumSize(), QSize(380, 400));
    EXPECT_FALSE(native.isVisible()) << "the shell decides whether to show it";

    native.resize(1000, 700);
    window.toggleCompactView();
    EXPECT_EQ(native.size(), QSize(400, 820));
    window.toggleCompactView();
    EXPECT_EQ(native.size(), QSize(1000, 700));
    native.resize(600, 700); // exactly 600 counts as compact
    // Goes to the remembered 1000 x 700 instead of 400 x 820, since a compact window toggles to
    // the full size.
    window.toggleCompactView();
    EXPECT_EQ(native.size(), QSize(1000, 700));

    // A close request goes to the shell; the window stays.
    native.close();
    EXPECT_EQ(closeRequests, 1);
    EXPECT_TRUE(native.isVisible());
    await(window.hide());
    EXPECT_FALSE(await(window.isVisible()));
    // Closing through the Window doesn't come back as a close request, so the count stays at 1.
    await(window.close());
    EXPECT_EQ(closeRequests, 1);
}

/// Show brings a minimised window back (the offscreen platform keeps no
/// maximised state to compare), and a hidden one on screen.
TEST(Window, ShowRestoresAMinimisedWindow)
{
    QWindow native;
    Window window({ []() -> QCoro::Task<bool> { co_return true; }, [] {}, [] {}, [] {} });
    window.attach(&native);
    ASSERT_TRUE(await(window.init(WindowProps {})));
    for (const Qt::WindowStates before :
         { Qt::WindowStates(Qt::WindowMinimized), Qt::WindowMinimized | Qt::WindowMaximized }) {
        SCOPED_TRACE(before.toInt());
        // Clears what the round before left, so each round starts from a plain shown window.
        native.setWindowStates(Qt::WindowNoState);
        native.show();
        native.setWindowStates(before);
        await(window.show());
        EXPECT_FALSE(native.windowStates() & Qt::WindowMinimized);
        EXPECT_TRUE(native.isVisible());
    }

    // Hidden while minimised: show() has to undo both.
    native.setWindowStates(Qt::WindowMinimized);
    await(window.hide());
    await(window.show());
    EXPECT_TRUE(native.isVisible());
    EXPECT_FALSE(native.windowStates() & Qt::WindowMinimized);
    window.attach(nullptr);
}
