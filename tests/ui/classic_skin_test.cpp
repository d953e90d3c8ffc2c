/*
 * Checks the classic skin, first its computed values in plain tests, then its sign-in and home
 * pages as loaded QML. The page tests look items up by object name, so a page has to be loaded
 * first, and a change of state or size has to settle before the result is read. Layout is checked
 * as distances between item edges, and optional parts by whether their item exists.
 */
#include "support/qt_printers.h"
#include "ui/skin_geometry.h"
#include "ui/skin_slots_fixture.h"
#include "ui/skins/classic/classic_look.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"

#include <QQmlProperty>

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

class ClassicPages : public test::SkinSlotsFixture {
protected:
    void SetUp() override
    {
        // The base set-up runs first, so the classic id is the one in force when a test loads its
        // page.
        test::SkinSlotsFixture::SetUp();
        ZuviUi::overrideIdForTesting(QStringLiteral("classic"));
    }

    /// Item's top edge in the page's coordinates.
    qreal topOf(const char* name) const
    {
        auto* item = find(name);
        // A missing item gives -1 instead of a crash. Two missing items give a distance of 0,
        // which still fails the gap checks of 10 and 20.
        return item ? item->mapToScene(QPointF()).y() : -1;
    }
    // Maps the lower edge to the same scene coordinates as topOf, so subtracting the two gives the
    // visible gap even between items with different parents.
    qreal bottomOf(const char* name) const
    {
        auto* item = find(name);
        return item ? item->mapToScene(QPointF(0, item->height())).y() : -1;
    }
};

} // namespace

TEST(ClassicLookValues, HomeGlowsOnALightPageAreAThirdOfTheirDarkStrength)
{
    // The light values are the dark ones times 0.32: 0.42 × 0.32 = 0.1344 and 0.26 × 0.32 =
    // 0.0832.
    struct Case {
        bool dark;
        std::array<double, 3> expected;
    };
    for (const Case& c : { Case { true, { 0.42, 0.26, 0.42 } }, Case { false, { 0.1344, 0.0832, 0.1344 } } }) {
        // The array and the indexed call must agree, since both give out the same strengths.
        const auto got = classicHomeGlowOpacities(c.dark);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(got[i], c.expected[i], 1e-12) << c.dark << ' ' << i;
            EXPECT_NEAR(ClassicLook::homeGlow(i, c.dark), c.expected[i], 1e-12);
        }
    }
    // An index outside 0 to 2 gives no glow.
    EXPECT_EQ(ClassicLook::homeGlow(3, true), 0.0);
    EXPECT_EQ(ClassicLook::homeGlow(-1, true), 0.0);
}

TEST(ClassicLookValues, FitDiameterKeepsRoomForTheStatusAndClamps)
{
    struct Case {
        double block, width;
        bool desktop;
        double expected;
    };
    // The diameter is the smaller of the height left after 56 + 73.8 × text scale and a share of
    // the width, then clamped. For a block of 300 at scale 1 that leaves 300 - 129.8 = 170.2, less
    // than 0.56 × 400 = 224, so the height decides. A block of 150 leaves 20.2 and is raised to
    // 100.
    const Case cases[] = {
        { 600, 400, false, 220 }, // width 0.56 × 400 = 224 → clamped to 220
        { 300, 400, false, 300 - 129.8 }, // the block's height decides
        { 150, 400, false, 100 }, // never below 100
        { 600, 300, false, 168 }, // 0.56 of the width
        { 900, 1000, true, 260 }, // the desktop variant reaches 260
        { 900, 500, true, 210 }, // at 0.42 of the width
    };
    for (const auto& c : cases)
        EXPECT_NEAR(SkinGeometry::fitDiameter(c.block, c.width, c.desktop), c.expected, 1e-9)
            << c.block << ' ' << c.width << ' ' << c.desktop;
    // A larger text scale reserves more room for the status lines.
    EXPECT_NEAR(SkinGeometry::fitDiameter(300, 1000, false, 1.2), 300 - 56 - 73.8 * 1.2, 1e-9);
}

TEST_F(ClassicPages, SignInPageInsertsTheErrorBannerBetweenOptionsAndButton)
{
    // A fatal failure inside a helper only returns from the helper. The wrapper ends the test too,
    // before it uses items that were not loaded.
    ASSERT_NO_FATAL_FAILURE(loadLogin("Kestivo.Skins.Classic", "ClassicLogin"));
    EXPECT_EQ(find("classic-login-banner"), nullptr);
    // Options, then 20 to the page's own button.
    EXPECT_NEAR(topOf("classic-login-button") - bottomOf("classic-login-options"), 20, 0.5);
    EXPECT_EQ(textOf("classic-login-title"), QStringLiteral("Welcome back"));
    auto* column = find("classic-login-column");
    ASSERT_NE(column, nullptr);
    EXPECT_LE(column->width(), 400);
    grabBoth(QStringLiteral("classic-login"));

    // Drops the first page, so that the lookups below answer for the page with the error.
    root.reset();
    ASSERT_NO_FATAL_FAILURE(loadLogin("Kestivo.Skins.Classic", "ClassicLogin", true));
    ASSERT_NE(find("classic-login-banner"), nullptr);
    // The banner sits 10 below the options, and the button keeps its distance of 20 from whatever
    // is directly above it.
    EXPECT_NEAR(topOf("classic-login-banner") - bottomOf("classic-login-options"), 10, 0.5);
    EXPECT_NEAR(topOf("classic-login-button") - bottomOf("classic-login-banner"), 20, 0.5);
    grabBoth(QStringLiteral("classic-login-banner"));
}

TEST_F(ClassicPages, PrimaryButtonLooksEnabledLoadingAndDisabled)
{
    ASSERT_NO_FATAL_FAILURE(loadLogin("Kestivo.Skins.Classic", "ClassicLogin"));
    auto* action = loginAction();
    ASSERT_NE(action, nullptr);
    struct Case {
        bool pressable, loading;
        bool enabled, spinner, shadow;
        double fillAlpha;
    };
    // Loading wins over pressable: with both true the button is disabled and shows the spinner.
    // Only the pressable, idle row has a shadow and takes a tap.
    const Case cases[] = {
        { true, false, true, false, true, 1.0 },
        { true, true, false, true, false, 0.35 },
        { false, false, false, false, false, 0.35 },
    };
    int presses = 0;
    QObject::connect(action, &LoginAction::pressed, [&] { ++presses; });
    for (const auto& c : cases) {
        action->setProperty("pressable", c.pressable);
        action->setProperty("loading", c.loading);
        settle(100);
        auto* button = find("classic-login-button");
        ASSERT_NE(button, nullptr);
        // value(0) gives null when there is no child, which the assertion below catches.
        auto* control = button->childItems().value(0);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->isEnabled(), c.enabled) << c.pressable << c.loading;
        EXPECT_EQ(find("primary-button-spinner") != nullptr, c.spinner) << c.pressable << c.loading;
        // The spinner replaces the label, so exactly one of the two exists.
        EXPECT_EQ(find("primary-button-label") != nullptr, !c.spinner);
        EXPECT_EQ(find("primary-button-shadow") != nullptr, c.shadow);
        // Compares against the count before this tap, so presses from earlier rows do not matter.
        const int before = presses;
        tap(button);
        EXPECT_EQ(presses - before, c.enabled ? 1 : 0);
    }
}

TEST_F(ClassicPages, HomeTakesTheWideLayoutFrom640By420)
{
    ASSERT_NO_FATAL_FAILURE(loadHome("Kestivo.Skins.Classic", "ClassicHome"));
    struct Case {
        int width, height;
        bool wide;
    };
    // Both limits are inclusive and both must hold, so one pixel less in either direction falls
    // back to the other layout. The last size is a wide one, which leaves the page wide for the
    // picture taken after the loop.
    for (const Case& c : { Case { 640, 420, true }, Case { 639, 420, false }, Case { 640, 419, false },
                           Case { 400, 860, false }, Case { 1000, 700, true } }) {
        resizeTo(c.width, c.height);
        EXPECT_EQ(find("classic-wide") != nullptr, c.wide) << c.width << 'x' << c.height;
        EXPECT_EQ(find("classic-fit") != nullptr, !c.wide) << c.width << 'x' << c.height;
        // Both layouts must carry the connect and usage slots.
        ASSERT_NE(find("slot-classic-connect"), nullptr);
        ASSERT_NE(find("slot-usage"), nullptr);
    }
    grabBoth(QStringLiteral("classic-home-wide"));

    // The items below are looked up after this resize because the fit layout does not exist while
    // the page is wide.
    resizeTo(400, 860);
    // Usage and the node and mode column share the row 54 to 46, 8 apart.
    auto* usage = find("classic-usage");
    auto* column = find("classic-node-mode");
    ASSERT_NE(usage, nullptr);
    ASSERT_NE(column, nullptr);
    // Of 400, 372 remain to be shared: 200.88 for usage and 171.12 for the column.
    EXPECT_NEAR(usage->width(), (400 - 20 - 8) * 0.54, 0.5);
    EXPECT_NEAR(column->width(), (400 - 20 - 8) * 0.46, 0.5);
    EXPECT_EQ(usage->height(), column->height());
    // The connect block gets the fit diameter: 0.56 of 400.
    EXPECT_NEAR(find("slot-classic-connect")->property("diameter").toReal(), 224 > 220 ? 220 : 224, 0.5);

    for (const bool dark : { false, true }) {
        Theme::instance()->setDark(dark);
        settle(100);
        // The numbers themselves are pinned in the value test. This checks that top, centre and
        // bottom use entries 0, 1 and 2 and follow a change of theme.
        const auto expected = classicHomeGlowOpacities(dark);
        EXPECT_NEAR(QQmlProperty::read(find("classic-glow-top"), QStringLiteral("glowOpacity")).toReal(), expected[0],
                    1e-9);
        EXPECT_NEAR(QQmlProperty::read(find("classic-glow-centre"), QStringLiteral("glowOpacity")).toReal(),
                    expected[1], 1e-9);
        EXPECT_NEAR(QQmlProperty::read(find("classic-glow-bottom"), QStringLiteral("glowOpacity")).toReal(),
                    expected[2], 1e-9);
    }
    grabBoth(QStringLiteral("classic-home"));
}
