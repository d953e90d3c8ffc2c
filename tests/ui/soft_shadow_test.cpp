// The soft shadow as the renderer draws it: solid over its item, fading
// out over its glow beyond the edges, round at the outer corners, and drawn
// again when its colour changes.

#include "ui/skin_page_fixture.h"

#include <QImage>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

constexpr const char* kShadow = R"(
import QtQuick
import Kestivo.Ui
Rectangle {
    color: "white"
    SoftShadow {
        objectName: "shadow"
        x: 100; y: 100; width: 100; height: 60
        glowRadius: 20
        cornerRadius: 28
        color: "black"
    }
}
)";

class SoftShadowView : public SkinPageFixture {
protected:
    /// How dark the window is at a point: 0 white, 255 black.
    int darkness(int x, int y) { return 255 - qGray(window->grabWindow().pixel(x, y)); }
};

TEST_F(SoftShadowView, IsSolidOverItsItemAndFadesOutOverItsGlow)
{
    load(kShadow);
    grab(QStringLiteral("soft-shadow"));
    const QImage image = window->grabWindow();
    ASSERT_FALSE(image.isNull());
    const auto dark = [&](int x, int y) { return 255 - qGray(image.pixel(x, y)); };
    EXPECT_EQ(dark(150, 130), 255) << "the middle";
    EXPECT_EQ(dark(101, 130), 255) << "just inside the left edge";
    EXPECT_EQ(dark(150, 101), 255) << "just inside the top edge";
    EXPECT_EQ(dark(75, 130), 0) << "beyond the glow on the left";
    EXPECT_EQ(dark(150, 185), 0) << "beyond the glow below";
    // The fade goes down step by step from the edge, on every side.
    int last = 256;
    for (int x = 99; x >= 81; x -= 3) {
        EXPECT_LT(dark(x, 130), last) << "at x " << x;
        last = dark(x, 130);
    }
    EXPECT_GT(dark(90, 130), 40);
    EXPECT_LT(dark(90, 130), 215);
    EXPECT_NEAR(dark(90, 130), dark(209, 130), 1) << "left and right alike";
    EXPECT_NEAR(dark(150, 90), dark(150, 169), 1) << "top and bottom alike";
    // The outer corner is round: along the diagonal the glow ends sooner.
    EXPECT_EQ(dark(84, 84), 0) << "outside the rounded corner";
    EXPECT_GT(dark(84, 130), 0) << "as far out on the side";
}

TEST_F(SoftShadowView, DrawsAgainInANewColourAndNothingWhenEmpty)
{
    load(kShadow);
    QQuickItem* shadow = find("shadow");
    ASSERT_TRUE(shadow);
    shadow->setProperty("color", QColor(Qt::red));
    settle();
    EXPECT_EQ(window->grabWindow().pixel(150, 130), qRgb(255, 0, 0));
    shadow->setWidth(0);
    settle();
    EXPECT_EQ(darkness(90, 130), 0) << "an item of no size casts no shadow";
    shadow->setWidth(10);
    shadow->setProperty("cornerRadius", 200); // more than the item allows
    settle();
    EXPECT_EQ(window->grabWindow().pixel(105, 130), qRgb(255, 0, 0));
}

} // namespace
} // namespace kestivo::test
