/*
 * Pins the sizes the skins work out for the wide layout and the connect control, mostly at the
 * limits where a clamp or threshold takes over. It is plain arithmetic and needs no window.
 */
#include "ui/skin_geometry.h"

#include <gtest/gtest.h>

using namespace kestivo;

TEST(SkinGeometry, WideLayoutWidthsAndCentreDiameters)
{
    // Between its limits the panel takes 0.45 of the width: 860 gives 387, while 1000 would give
    // 450 and is held at 440, and 700 would give 315 and is raised to 340.
    EXPECT_DOUBLE_EQ(SkinGeometry::sidePanelWidth(1000), 440);
    EXPECT_DOUBLE_EQ(SkinGeometry::sidePanelWidth(700), 340);
    EXPECT_DOUBLE_EQ(SkinGeometry::sidePanelWidth(860), 387);

    EXPECT_DOUBLE_EQ(SkinGeometry::centerDiameter(560, 600), 280);
    EXPECT_DOUBLE_EQ(SkinGeometry::centerDiameter(300, 600), 210);
    EXPECT_DOUBLE_EQ(SkinGeometry::centerDiameter(560, 330), 200);
    // A very low or narrow area still gets the smallest control.
    EXPECT_DOUBLE_EQ(SkinGeometry::centerDiameter(560, 90), 100);
    EXPECT_DOUBLE_EQ(SkinGeometry::centerDiameter(0, 0), 100);

    // Both limits are inclusive: 640 by 420 is wide, one less on either side is not.
    EXPECT_TRUE(SkinGeometry::useWideLayout(false, 640, 420));
    EXPECT_FALSE(SkinGeometry::useWideLayout(false, 639, 800));
    EXPECT_FALSE(SkinGeometry::useWideLayout(false, 1200, 419));
    EXPECT_FALSE(SkinGeometry::useWideLayout(true, 1200, 800));
}

TEST(SkinGeometry, ConnectButtonSizeKeepsRoomForTheStatusAndClamps)
{
    const double textBlock = SkinGeometry::homeTextBlock(1.0);
    // Only the 73.8 grows with the text scale, the 56 stays: 1.4 gives 103.32 + 56 = 159.32.
    EXPECT_NEAR(textBlock, 129.8, 1e-9);
    EXPECT_NEAR(SkinGeometry::homeTextBlock(1.4), 1.4 * 73.8 + 56, 1e-9);
    const struct {
        const char* name;
        bool compact;
        double maxHeight, maxWidth, textBlock, size;
    } cases[] = {
        // A block 220 high and 400 wide: 220 − 129.8 = 90.2, raised to 100.
        { "short block", false, 220, 400, textBlock, 100 },
        // 420 high and 600 wide: min(290.2, 336) = 290.2, lowered to 220.
        { "tall block", false, 420, 600, textBlock, 220 },
        { "height decides", false, 300, 400, textBlock, 300 - 129.8 },
        { "width decides", false, 600, 300, textBlock, 0.56 * 300 },
        { "larger text keeps more room", false, 300, 1000, SkinGeometry::homeTextBlock(1.2), 300 - (1.2 * 73.8 + 56) },
        { "compact takes 0.42 of the width", true, 900, 500, textBlock, 0.42 * 500 },
        { "compact reaches 260", true, 900, 1000, textBlock, 260 },
        { "compact never below 100", true, 100, 1000, textBlock, 100 },
        { "nothing left", false, 0, 0, textBlock, 100 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(SkinGeometry::connectButtonSize(c.compact, c.maxHeight, c.maxWidth, c.textBlock), c.size, 1e-9)
            << c.name;
}
