/*
 * Checks the colours, labels and opacities that the skin views derive from the brand colour and
 * the UI id, then lays out a wide page in QML. The rule tests call plain functions and compare
 * what they return. Those functions read process-wide overrides, so the fixture sets them before
 * each test and clears them after it. The layout test instead loads a page into a window and
 * measures items found by name.
 */
#include "support/qt_printers.h"
#include "ui/flat_theme.h"
#include "ui/skin_page_fixture.h"
#include "ui/skin_views.h"
#include "ui/zuvi_brand.h"
#include "ui/zuvi_colors.h"
#include "ui/zuvi_ui_skin.h"

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

class SkinViewRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZuviUi::overrideIdForTesting(QStringLiteral("brand"));
        ZuviBrand::overrideBuildColorForTesting(QString());
        // No user colour at the start: the tint test first expects an unthemed result and only
        // then sets a colour.
        ZuviBrand::setUserColor(std::nullopt);
    }
    void TearDown() override
    {
        // These overrides live outside the fixture object, so a fresh fixture does not undo them.
        // Left in place, they would reach later tests in the same process.
        ZuviUi::overrideIdForTesting(std::nullopt);
        ZuviBrand::overrideBuildColorForTesting(std::nullopt);
        ZuviBrand::setUserColor(std::nullopt);
    }
};

} // namespace

TEST_F(SkinViewRules, BrandDiscLabelsAndColoursByState)
{
    ZuviBrand::setUserColor(0xFF6D28D9);
    // Read after the colour is set, because the expected look depends on the primary in force at
    // that moment.
    const Argb readable = ZuviBrand::readableOnWhite(ZuviBrand::primary());
    // While the second flag is true the disc is busy and the first flag gives the direction: true
    // connects, false disconnects. Once it is false, the first flag says whether the disc offers
    // to disconnect or to connect.
    EXPECT_EQ(brandButtonLook(true, true),
              (BrandButtonLook { QStringLiteral("connectingState"), 0xFF9AA3B8, 0xFF6B7489, 0.14 }));
    EXPECT_EQ(brandButtonLook(false, true).labelKey, QStringLiteral("disconnectingState"));
    EXPECT_EQ(brandButtonLook(true, false),
              (BrandButtonLook { QStringLiteral("uiDisconnect"), readable, readable, 0.22 }));
    EXPECT_EQ(brandButtonLook(false, false).labelKey, QStringLiteral("uiConnect"));
    // The stronger halo of 0.22 belongs to the connected state; idle shares 0.14 with connecting.
    EXPECT_EQ(brandButtonLook(false, false).halo2Alpha, 0.14);

    EXPECT_FALSE(brandColourIsPale());
    // A yellow close to white (255, 249, 196), against the deep violet before it.
    ZuviBrand::setUserColor(0xFFFFF9C4);
    EXPECT_TRUE(brandColourIsPale());
}

TEST_F(SkinViewRules, BrandTintAndPopupScope)
{
    // Without a user colour the accents come from ZuviColors and the ink on them is plain white.
    const BrandTint plain = brandHomeTint(true, 0xFF101010);
    EXPECT_FALSE(plain.themed);
    EXPECT_EQ(plain.accent, ZuviColors::primary());
    EXPECT_EQ(plain.secondAccent, ZuviColors::primary2());
    EXPECT_EQ(plain.onAccent, 0xFFFFFFFFu);
    EXPECT_FALSE(skinPopupScopeWraps());

    ZuviBrand::setUserColor(0xFF6D28D9);
    const BrandTint dark = brandHomeTint(true, 0xFF101010);
    EXPECT_TRUE(dark.themed);
    EXPECT_EQ(dark.accent, ZuviBrand::accentFor(true));
    EXPECT_EQ(dark.onAccent, ZuviBrand::onColor(dark.accent));
    // The container is the accent at 0.28 over the surface passed in, so it changes with the
    // second argument. An accent channel of 100 over 16 gives about 0.28 * 100 + 0.72 * 16 = 39.5.
    EXPECT_EQ(dark.primaryContainer, composite(withAlpha(dark.accent, 0.28), 0xFF101010));
    EXPECT_EQ(dark.onPrimaryContainer, 0xFFFFFFFFu);
    EXPECT_EQ(brandHomeTint(false, 0xFFFFFFFF).onPrimaryContainer, ZuviBrand::accentFor(false));
    EXPECT_TRUE(skinPopupScopeWraps());
    // The user colour is still set here, so the id alone switches the scope off. Wrapping takes
    // both the brand id and a colour.
    ZuviUi::overrideIdForTesting(QStringLiteral("classic"));
    EXPECT_FALSE(skinPopupScopeWraps());
}

TEST_F(SkinViewRules, ButtonOpacityAndNavGlyph)
{
    // Either flag is enough for full opacity; the button dims only when both are false.
    EXPECT_EQ(skinPrimaryButtonOpacity(false, false), 0.55);
    EXPECT_EQ(skinPrimaryButtonOpacity(false, true), 1.0);
    EXPECT_EQ(skinPrimaryButtonOpacity(true, false), 1.0);
    // The third argument is the selected colour and the fourth the idle one. The second flag
    // counts only for a selected item: its glyph then takes the ink that goes on the selected
    // colour instead of that colour itself.
    EXPECT_EQ(skinNavItemGlyphColor(false, true, 0xFF0052D9, 0xFF999999), 0xFF999999u);
    EXPECT_EQ(skinNavItemGlyphColor(true, false, 0xFF0052D9, 0xFF999999), 0xFF0052D9u);
    EXPECT_EQ(skinNavItemGlyphColor(true, true, 0xFF0052D9, 0xFF999999), ZuviBrand::onColor(0xFF0052D9));
}

namespace {
// An empty subclass, so that these tests get a suite name of their own while using the page
// fixture unchanged.
class SharedSkinViews : public test::SkinPageFixture { };
} // namespace

TEST_F(SharedSkinViews, WideLayoutSizesItsSidePanelAndCentre)
{
    window->resize(1000, 600);
    // A fatal failure inside load only returns from load. This wrapper ends the test as well,
    // before it looks for items on a page that did not load.
    ASSERT_NO_FATAL_FAILURE(load(R"(
import QtQuick
import Kestivo.Ui
SkinWideLayout {
    sideColor: Theme.surface
    sideRadius: 28
    sidePadding: 18
    leftViews: [ Component { Text { text: "Status"; font.pixelSize: 20 } } ]
    centerControl: Component {
        Rectangle { property real diameter: 0; width: diameter; height: diameter; radius: diameter / 2; color: Theme.primary }
    }
    rightViews: [
        Component { SkinPrimaryButton { action: LoginAction { label: "Login"; pressable: true } } },
        Component {
            Row {
                SkinNavItem { width: 100; icon: "home"; label: "Home"; selected: true; filledIcon: true }
                SkinNavItem { width: 100; icon: "person_outline"; label: "Me" }
            }
        }
    ]
}
)"));
    auto* side = find("wide-side");
    ASSERT_NE(side, nullptr);
    // 1000 - 440 leaves the 560 that the centre is measured against below.
    EXPECT_EQ(side->width(), 440);
    auto* centre = find("wide-centre");
    ASSERT_NE(centre, nullptr);
    // 560 wide, 600 less the status line high: min(h - 130, 0.7 w) = 392, held to 280.
    EXPECT_EQ(centre->width(), 280);
    grab(QStringLiteral("shared-wide-layout"));
}
