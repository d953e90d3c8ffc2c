#include "ui/skin_geometry.h"

#include <gtest/gtest.h>

using namespace kestivo;

TEST(SkinGeometry, WideLayoutWidthsAndCentreDiameters)
{
    EXPECT_DOUBLE_EQ(SkinGeometry::sidePanelWidth(1000), 440);
    EXPECT_DOUBLE_EQ(SkinGeometry::sidePanelWidth(700), 340);
    EXPECT_DOUBLE_EQ(SkinGeometry::sidePanelWidth(860), 387);

    EXPECT_DOUBLE_EQ(SkinGeometry::centerDiameter(560, 600), 280);
    EXPECT_DOUBLE_EQ(SkinGeometry::centerDiameter(300, 600), 210);
    EXPECT_DOUBLE_EQ(SkinGeometry::centerDiameter(560, 330), 200);
    // A very low or narrow area still gets the smallest control.
    EXPECT_DOUBLE_EQ(SkinGeometry::centerDiameter(560, 90), 100);
    EXPECT_DOUBLE_EQ(SkinGeometry::centerDiameter(0, 0), 100);

    EXPECT_TRUE(SkinGeometry::useWideLayout(false, 640, 420));
    EXPECT_FALSE(SkinGeometry::useWideLayout(false, 639, 800));
    EXPECT_FALSE(SkinGeometry::useWideLayout(false, 1200, 419));
    EXPECT_FALSE(SkinGeometry::useWideLayout(true, 1200, 800));
}
