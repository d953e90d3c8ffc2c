/*
 * Checks the pieces that several skins use: the mode segments, the brand button and the brand
 * mark. The segment values are compared directly; the controls are loaded as small QML pages,
 * resized, then read and tapped by object name. Skin, brightness and brand colour are global, and
 * the theme is refreshed after they change, so a test sets them first, refreshes, lets the page
 * settle and only then reads or grabs it.
 */
#include "support/qt_printers.h"
#include "ui/live_status.h"
#include "ui/skin_page_fixture.h"
#include "ui/skin_views.h"
#include "ui/theme.h"
#include "ui/zuvi_brand.h"
#include "ui/zuvi_ui_skin.h"

#include <gtest/gtest.h>

using namespace kestivo;

TEST(ModeSegmentValues, OrderGlyphsLabelsAndTheSelectedFill)
{
    const QList<ModeSegment> expected {
        { QStringLiteral("rule"), QStringLiteral("call_split_rounded"), QStringLiteral("rule") },
        { QStringLiteral("global"), QStringLiteral("public"), QStringLiteral("global") },
        { QStringLiteral("direct"), QStringLiteral("arrow_forward_rounded"), QStringLiteral("direct") },
    };
    EXPECT_EQ(modeSegments(), expected);
    // 18 % of the way to white; the alpha stays.
    EXPECT_EQ(modeSegmentFillEnd(QColor(0, 0, 0)).rgba(), 0xFF2E2E2Eu);
    // For black above, 18 % of 255 is 45.9, rounded to 46, which is 0x2E. White has no way left to
    // go and stays.
    EXPECT_EQ(modeSegmentFillEnd(QColor(0xFF, 0xFF, 0xFF)).rgba(), 0xFFFFFFFFu);
    // A negative amount goes towards black: at -0.5 each channel is halved, 100 to 50, 200 to 100
    // and 50 to 25, while the alpha stays 128.
    EXPECT_EQ(blendColor(QColor(100, 200, 50, 128), -0.5).rgba(), QColor(50, 100, 25, 128).rgba());
}

namespace {

// Clears the brand colour after each test, so that a pale or saturated primary does not reach the
// next one.
class SharedSkinPieces : public test::SkinPageFixture {
protected:
    void TearDown() override
    {
        ZuviBrand::setUserColor(std::nullopt);
        SkinPageFixture::TearDown();
    }
    // The refresh comes last, so that the theme takes up the new skin and brightness together.
    void skin(const char* id, bool dark)
    {
        ZuviUi::overrideIdForTesting(QString::fromLatin1(id));
        Theme::instance()->setDark(dark);
        Theme::instance()->refresh();
    }
};

} // namespace

TEST_F(SharedSkinPieces, ModeSegmentsReportEveryTapAndFillOnlyTheCurrentMode)
{
    skin("aurora", true);
    ASSERT_NO_FATAL_FAILURE(load(R"(
import QtQuick
import Kestivo.Ui
Rectangle {
    property var chosen: []
    color: Theme.bgTop
    SkinModeSegments {
        objectName: "segments"
        x: 16; y: 16; width: parent.width - 32
        mode: "global"
        onModeChosen: mode => chosen = chosen.concat([mode])
    }
}
)"));
    window->resize(400, 90);
    // The segments take their width from the root item, so it is sized along with the window.
    root->setSize(window->size());
    settle(250);
    auto* global = find("mode-segment-global");
    ASSERT_NE(global, nullptr);
    EXPECT_TRUE(global->property("selected").toBool());
    EXPECT_FALSE(find("mode-segment-rule")->property("selected").toBool());
    // The three share the width.
    EXPECT_NEAR(find("mode-segment-rule")->width(), global->width(), 1);
    // The tapped mode is the current one already and is reported all the same. The page never
    // changes "mode" in reply: the control reports a choice, and its owner decides.
    tap(global);
    tap(find("mode-segment-rule"));
    EXPECT_EQ(root->property("chosen").toStringList(), (QStringList { "global", "rule" }));
    grab(QStringLiteral("mode-segments-aurora-dark"));

    // Shared by every skin: the same control on the iOS palette.
    for (const bool dark : { false, true }) {
        skin("ios", dark);
        settle(250);
        grab(QStringLiteral("mode-segments-ios-%1").arg(dark ? "dark" : "light"));
    }
}

TEST_F(SharedSkinPieces, BrandButtonInEachStateAndARingOnlyForAPaleBrandColour)
{
    skin("brand", false);
    ASSERT_NO_FATAL_FAILURE(load(R"(
import QtQuick
import Kestivo.Ui
import Kestivo.Skins.Brand
Rectangle {
    color: Theme.primary
    Row {
        x: 10; y: 10; spacing: 10
        BrandButton { objectName: "b0"; size: 180 }
        BrandButton { objectName: "b1"; size: 180 }
        BrandButton { objectName: "b2"; size: 180 }
        BrandButton { objectName: "b3"; size: 180 }
    }
}
)"));
    // Four buttons of 180, three gaps of 10 and a margin of 10 on both sides make 770; the height
    // is 10 + 180 + 10.
    window->resize(770, 200);
    root->setSize(window->size());
    const ConnectVisual states[] = {
        { false, false, false, true }, // connect
        { true, true, false, true }, // connecting
        { true, false, false, true }, // connected: disconnect
        { false, false, true, false }, // not ready
    };
    for (int i = 0; i < 4; ++i)
        find(QStringLiteral("b%1").arg(i).toLatin1())->setProperty("visual", QVariant::fromValue(states[i]));
    settle(250);
    // Gives -1 when there is no disc, so a missing item fails both checks instead of passing for a
    // border of 0. The border is a grouped property, read through its own object.
    const auto discBorder = [&] {
        auto* disc = find("brand-disc");
        return disc ? disc->property("border").value<QObject*>()->property("width").toReal() : -1.0;
    };
    // The page behind the buttons is filled with the primary, so the brand colour is also the
    // disc's surroundings. With the saturated one no ring is expected, with the pale one below a
    // ring of 1.5.
    ZuviBrand::setUserColor(0xFF6D28D9);
    Theme::instance()->refresh();
    settle(300);
    EXPECT_EQ(discBorder(), 0);
    grab(QStringLiteral("brand-button-states-saturated"));
    ZuviBrand::setUserColor(0xFFFFF9C4);
    Theme::instance()->refresh();
    settle(300);
    EXPECT_EQ(discBorder(), 1.5);
    grab(QStringLiteral("brand-button-states-pale"));
}

TEST_F(SharedSkinPieces, BrandMarkShowsTheRoundImageAndTheName)
{
    ASSERT_NO_FATAL_FAILURE(load(R"(
import QtQuick
import Kestivo.Ui
Rectangle {
    color: Theme.dark ? "#1C1B1F" : "white"
    BrandMark { objectName: "mark"; anchors.verticalCenter: parent.verticalCenter }
}
)"));
    window->resize(200, 40);
    root->setSize(window->size());
    for (const bool dark : { false, true }) {
        skin("ios", dark);
        settle(150);
        // Looked up again for each brightness, after the skin has changed and the page has
        // settled.
        auto* logo = find("brand-mark-logo");
        ASSERT_NE(logo, nullptr);
        EXPECT_EQ(logo->width(), 24);
        EXPECT_EQ(logo->x(), 8);
        EXPECT_FALSE(logo->property("fallbackShown").toBool()) << "the application image is in the resources";
        EXPECT_EQ(find("brand-mark-name")->property("text").toString(), QStringLiteral("Kestivo"));
        // The margin of 8, the image of 24 and a gap of 8 put the name at 40.
        EXPECT_EQ(find("brand-mark-name")->x(), 8 + 24 + 8);
        grab(QStringLiteral("brand-mark-%1").arg(dark ? "dark" : "light"));
    }
}
