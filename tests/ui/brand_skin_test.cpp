/*
 * Checks the brand skin, whose look is derived from the brand colour. The value tests set a colour
 * and compare the field, ink and speed colours with what ZuviBrand computes from it, so they hold
 * for other colours too. The page tests load sign-in, home and bottom bar, drive them through the
 * toggle, run time, mode and window size, and read items by object name. The brand colour is
 * shared by the whole program, so both fixtures clear it before and after each test.
 */
#include "support/qt_printers.h"
#include "ui/mobile_nav_base.h"
#include "ui/skin_slots_fixture.h"
#include "ui/skins/brand/brand_look.h"
#include "ui/theme.h"
#include "ui/zuvi_brand.h"
#include "ui/zuvi_skins.h"

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

class BrandValues : public ::testing::Test {
protected:
    void SetUp() override { ZuviBrand::setUserColor(std::nullopt); }
    void TearDown() override { ZuviBrand::setUserColor(std::nullopt); }
};

} // namespace

TEST_F(BrandValues, FieldInkAndStatusBarFollowTheBrandColour)
{
    struct Case {
        const char* what;
        std::optional<Argb> user;
        bool dark;
    };
    const Case cases[] = {
        { "default light", std::nullopt, false }, { "default dark", std::nullopt, true },
        { "pale light", 0xFFFFF3B0, false },      { "pale dark", 0xFFFFF3B0, true },
        { "deep light", 0xFF4C1D95, false },
    };
    const BrandUi brand;
    for (const auto& c : cases) {
        // An empty colour goes back to the default brand, so no row depends on the one before it.
        ZuviBrand::setUserColor(c.user);
        const auto field = brandField(c.dark);
        const Argb first = ZuviBrand::primary();
        const Argb second = ZuviBrand::secondary();
        if (c.dark) {
            // Each stop 35 % towards black.
            EXPECT_NEAR(qRed(field[0]), qRed(first) * 0.65, 1) << c.what;
            EXPECT_NEAR(qBlue(field[1]), qBlue(second) * 0.65, 1) << c.what;
        } else {
            EXPECT_EQ(field[0], first) << c.what;
            EXPECT_EQ(field[1], second) << c.what;
        }
        // The ink on the field is read on the (darkened) first stop.
        EXPECT_EQ(brandOnField(c.dark), ZuviBrand::onColor(field[0])) << c.what;
        EXPECT_EQ(brand.homeBackground(c.dark), field[0]) << c.what;
        // Status bar icons are light exactly when the ink is white, which keeps them in step with
        // the text on the same field.
        EXPECT_EQ(brand.homeOverlayStyle(c.dark)->iconsLight, brandOnField(c.dark) == 0xFFFFFFFF) << c.what;
    }
    // A very light brand colour on the light field takes the dark ink.
    ZuviBrand::setUserColor(0xFFFFF3B0);
    EXPECT_NE(brandOnField(false), 0xFFFFFFFFu);
    EXPECT_FALSE(brand.homeOverlayStyle(false)->iconsLight);
    EXPECT_EQ(brandSheet(true), 0xFF141A2Eu);
    EXPECT_EQ(brandInk(false), 0xFF1B2140u);
}

TEST_F(BrandValues, SpeedColoursAreFixedUntilABrandColourIsSet)
{
    EXPECT_EQ(brandDownloadColor(false), 0xFF2EC4F1u);
    EXPECT_EQ(brandUploadColor(), 0xFF8B5CF6u);
    ZuviBrand::setUserColor(0xFF10B981);
    // With a brand colour set, the download colour depends on the brightness while the upload
    // colour takes no such flag.
    EXPECT_EQ(brandDownloadColor(false), ZuviBrand::accentFor(false));
    EXPECT_EQ(brandDownloadColor(true), ZuviBrand::accentFor(true));
    EXPECT_EQ(brandUploadColor(), ZuviBrand::secondary());
}

namespace {

class BrandPages : public test::SkinSlotsFixture {
protected:
    void SetUp() override
    {
        test::SkinSlotsFixture::SetUp();
        ZuviBrand::setUserColor(std::nullopt);
        ZuviUi::overrideIdForTesting(QStringLiteral("brand"));
    }
    // The colour is cleared before the base tears down, so the next test starts from the default
    // brand.
    void TearDown() override
    {
        ZuviBrand::setUserColor(std::nullopt);
        test::SkinSlotsFixture::TearDown();
    }
};

} // namespace

TEST_F(BrandPages, SignInPage)
{
    ASSERT_NO_FATAL_FAILURE(loadLogin("Kestivo.Skins.Brand", "BrandLogin", true));
    EXPECT_EQ(textOf("brand-login-title"), QStringLiteral("Welcome back"));
    EXPECT_EQ(find("brand-login-title")->property("color").value<QColor>().rgba(), brandOnField(false));
    int presses = 0;
    QObject::connect(loginAction(), &LoginAction::pressed, [&] { ++presses; });
    tap(find("login-submit"));
    EXPECT_EQ(presses, 1);
    grabBoth(QStringLiteral("brand-login"));
}

TEST_F(BrandPages, HomePillRunTimeAndLayouts)
{
    ASSERT_NO_FATAL_FAILURE(loadHome("Kestivo.Skins.Brand", "BrandHome"));
    EXPECT_NE(find("brand-spinner"), nullptr);
    EXPECT_EQ(textOf("brand-pill-text"), QStringLiteral("Disconnected"));
    // Without a run time the label holds a single space, not an empty string and not zeros.
    EXPECT_EQ(textOf("brand-run-time"), QStringLiteral(" "));
    ASSERT_NE(find("brand-grab-handle"), nullptr);
    grabBoth(QStringLiteral("brand-home-not-ready"));

    // Set explicitly so that the following steps do not depend on the theme the pictures before
    // them ended with.
    Theme::instance()->setDark(false);
    toggle->set({ true, false, false });
    setRunTime(3723000);
    settle(300);
    EXPECT_EQ(textOf("brand-pill-text"), QStringLiteral("Connected"));
    EXPECT_EQ(textOf("brand-run-time"), QStringLiteral("01:02:03"));
    EXPECT_EQ(textOf("brand-button-label"), QStringLiteral("Disconnect"));
    tap(find("brand-disc"));
    EXPECT_EQ(toggle->taps, 1);
    setMode(Mode::direct);
    settle(100);
    EXPECT_EQ(textOf("brand-pill-text"), QStringLiteral("Direct · not proxied"));
    // Back to rule mode, so the pictures show the connected state and not the direct one.
    setMode(Mode::rule);
    grabBoth(QStringLiteral("brand-home-connected"));

    struct Size {
        int width, height;
        bool wide;
    };
    // Both limits are inclusive and both must be met: 640 by 420 is wide, while one pixel less in
    // either direction brings back the narrow layout with its grab handle.
    for (const Size& s : { Size { 640, 420, true }, Size { 639, 420, false }, Size { 640, 419, false } }) {
        resizeTo(s.width, s.height);
        EXPECT_EQ(find("brand-wide") != nullptr, s.wide) << s.width << 'x' << s.height;
        EXPECT_EQ(find("brand-grab-handle") != nullptr, !s.wide) << s.width << 'x' << s.height;
    }
    resizeTo(1000, 700);
    grabBoth(QStringLiteral("brand-home-wide"));
}

TEST_F(BrandPages, BottomBarSelectsTheFirstTabForANegativeIndex)
{
    ASSERT_NO_FATAL_FAILURE(loadNav("Kestivo.Skins.Brand", "BrandNavBar"));
    // An index that matches no tab must still leave one selected, namely the first.
    nav->setProperty("currentIndex", -1);
    settle(100);
    EXPECT_TRUE(find("nav-tab-0")->property("selected").toBool());
    // A lower bound only, so the bar may grow beyond 66.
    EXPECT_GE(nav->height(), 66);
    int tapped = -1;
    QObject::connect(qobject_cast<MobileNavBase*>(nav), &MobileNavBase::selected, [&](int tab) { tapped = tab; });
    tap(find("nav-tab-1"));
    EXPECT_EQ(tapped, 1);
    grabBoth(QStringLiteral("brand-nav"));
}
