/*
 * Checks the aurora skin in two layers. The value tests call the palette, theme and look functions
 * directly, without a window, and compare them with fixed colours or small case tables. The page
 * tests load the skin's sign-in page, home, usage card and bottom bar, change the toggle, run
 * time, mode or summary that feeds them, let the view settle, and read the result from items found
 * by object name. Brand colour, skin id and theme are shared by the whole program, so the fixtures
 * set them before each test.
 */
#include "support/qt_printers.h"
#include "ui/mobile_nav_base.h"
#include "ui/skin_slots_fixture.h"
#include "ui/skins/aurora/aurora_look.h"
#include "ui/skins/aurora/usage_summary.h"
#include "ui/skins/orb/orb_look.h"
#include "ui/theme.h"
#include "ui/zuvi_brand.h"
#include "ui/zuvi_skins.h"

#include <QQmlProperty>

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

// The brand colour is reached through static calls and outlives a test, so it is cleared on both
// sides: a colour left by an earlier test cannot get in, and the one set here cannot get out.
class AuroraValues : public ::testing::Test {
protected:
    void SetUp() override { ZuviBrand::setUserColor(std::nullopt); }
    void TearDown() override { ZuviBrand::setUserColor(std::nullopt); }
};

} // namespace

TEST_F(AuroraValues, PaletteIsDarkWhateverIsAskedAndOneObjectPerBrandColour)
{
    const AuroraUi aurora;
    const auto* light = aurora.palette(false);
    // Compares addresses, not contents: both brightness flags must give the very same palette
    // object.
    EXPECT_EQ(aurora.palette(true), light);
    EXPECT_EQ(light->bgTop, 0xFF090B0Du);
    EXPECT_EQ(light->surface, 0xFF15191Cu);
    EXPECT_EQ(light->border, 0x17FFFFFFu);
    EXPECT_EQ(light->primary, 0xFF34D3B5u);
    EXPECT_EQ(light->onPrimary, 0xFF04211Cu);
    EXPECT_EQ(light->textPrimary, 0xF2FFFFFFu);
    EXPECT_EQ(light->radiusCard, 24);
    EXPECT_EQ(light->radiusButton, 18);
    EXPECT_EQ(aurora.homeBackground(false), 0xFF090B0Du);
    EXPECT_EQ(aurora.shellBackground(false, 0xFFFFFFFF), 0xFF090B0Du);

    ZuviBrand::setUserColor(0xFF6D28D9);
    const auto* branded = aurora.palette(false);
    // A different object is expected after the brand colour changes, so a pointer taken earlier
    // must not be relied on to show the new colours.
    EXPECT_NE(branded, light);
    const Argb primary = AuroraUi::primaryFor();
    // The user's colour is not used as it stands; it first passes through the adjustment for
    // reading on a dark ground, and all three primary fields then share that one result.
    EXPECT_EQ(primary, ZuviBrand::readableOnDark(0xFF6D28D9, 0xFF1D2226));
    EXPECT_EQ(branded->primary, primary);
    EXPECT_EQ(branded->primary2, primary);
    EXPECT_EQ(branded->primaryDark, primary);
    EXPECT_EQ(branded->onPrimary, ZuviBrand::onColor(primary));
    EXPECT_EQ(aurora.palette(true), branded);
}

TEST_F(AuroraValues, ThemeIsDarkForALightBaseAndKeepsADarkBase)
{
    BaseTheme light;
    light.scheme.dark = false;
    // A marker colour that shows whether the scheme was taken over or replaced. The light base
    // must lose it, since its scheme gives way to a dark one, while the text size of 15 must
    // survive. The dark base further down must keep its marker.
    light.scheme.inverseSurface = 0xFF123456;
    light.text.bodyMedium.size = 15;
    const FlatTheme fromLight = *AuroraUi().theme(light);
    EXPECT_TRUE(fromLight.scheme.dark);
    EXPECT_NE(fromLight.scheme.inverseSurface, 0xFF123456u);
    EXPECT_EQ(fromLight.text.bodyMedium.size, 15);
    EXPECT_EQ(fromLight.appBar.background, 0xFF090B0Du);

    BaseTheme dark;
    dark.scheme.dark = true;
    dark.scheme.inverseSurface = 0xFF654321;
    const FlatTheme fromDark = *AuroraUi().theme(dark);
    EXPECT_TRUE(fromDark.scheme.dark);
    EXPECT_EQ(fromDark.scheme.inverseSurface, 0xFF654321u);
}

TEST_F(AuroraValues, UsageCardColours)
{
    const ZuviPalette& p = *AuroraUi().palette(true);
    struct Case {
        const char* what;
        bool unlimited, expired, nearLimit, hasExpiry;
        AuroraUsageLook look;
    };
    // Nearing the limit turns only the first colour to danger; expiry also turns the border, at 60
    // % alpha, and the last colour. The first flag of the look drops for an unlimited plan and the
    // second for a plan without expiry, which matches the bar and the expiry chip missing from the
    // card in the page test below.
    const Case cases[] = {
        { "plain", false, false, false, true, { p.primary, p.border, true, true, p.warning } },
        { "0.9 used", false, false, true, true, { p.danger, p.border, true, true, p.warning } },
        { "expired", false, true, false, true, { p.danger, withAlpha(p.danger, 0.6), true, true, p.danger } },
        { "unlimited", true, false, false, true, { p.primary, p.border, false, true, p.warning } },
        { "no expiry", false, false, false, false, { p.primary, p.border, true, false, p.warning } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(auroraUsageLook(p, c.unlimited, c.expired, c.nearLimit, c.hasExpiry), c.look) << c.what;
}

TEST(AuroraLooks, WhichPulsesRunForEachConnectVisual)
{
    struct Case {
        bool on, pending;
        bool orb, ring;
    };
    const Case cases[] = {
        { false, false, false, false }, // idle
        { true, true, false, true }, // connecting: only the ring breathes
        { true, false, true, true }, // connected
        { false, true, false, false }, // disconnecting
    };
    // The orb pulses only when on and no longer pending, while the ring follows the on flag alone,
    // so the two differ in exactly one row: connecting.
    for (const auto& c : cases) {
        EXPECT_EQ(orbLook(c.on, c.pending).pulse, c.orb) << c.on << c.pending;
        EXPECT_EQ(auroraRingPulses(c.on), c.ring) << c.on << c.pending;
    }
    // A run time left over after switching off is ignored, and an empty one while on also reads as
    // zeros.
    EXPECT_EQ(auroraRunTime(false, QStringLiteral("00:01:00")), QStringLiteral("00:00:00"));
    EXPECT_EQ(auroraRunTime(true, QString()), QStringLiteral("00:00:00"));
    EXPECT_EQ(auroraRunTime(true, QStringLiteral("01:02:03")), QStringLiteral("01:02:03"));
    // A core of 150 gives 18, while the small and the large core pin the sizes 12 and 20.
    for (const auto& [core, size] : { std::pair { 50.0, 12.0 }, { 150.0, 18.0 }, { 400.0, 20.0 } })
        EXPECT_NEAR(auroraLabelSize(core), size, 1e-9) << core;
}

namespace {

class AuroraPages : public test::SkinSlotsFixture {
protected:
    // The base set-up comes first; skin and theme are then chosen before a test loads its page, so
    // the page is built with them from the start.
    void SetUp() override
    {
        test::SkinSlotsFixture::SetUp();
        ZuviBrand::setUserColor(std::nullopt);
        ZuviUi::overrideIdForTesting(QStringLiteral("aurora"));
        Theme::instance()->setDark(true);
    }
    // The pulse is looked up among the QObject children because an animation is not a visual item.
    // A missing ring or a missing pulse counts as not pulsing, so the positive checks also prove
    // that both exist.
    bool ringPulsing() const
    {
        auto* ring = find("aurora-ring");
        if (!ring)
            return false;
        for (auto* child : ring->findChildren<QObject*>()) {
            if (child->objectName() == QLatin1String("ring-pulse"))
                return child->property("running").toBool();
        }
        return false;
    }
};

} // namespace

TEST_F(AuroraPages, SignInPage)
{
    // A fatal assertion inside a helper only leaves that helper. The wrapper ends the test here
    // too, before it uses items that were never loaded.
    ASSERT_NO_FATAL_FAILURE(loadLogin("Kestivo.Skins.Aurora", "AuroraLogin", true));
    EXPECT_EQ(textOf("aurora-login-title"), QStringLiteral("Welcome back"));
    int presses = 0;
    QObject::connect(loginAction(), &LoginAction::pressed, [&] { ++presses; });
    tap(find("login-submit"));
    EXPECT_EQ(presses, 1);
    grabBoth(QStringLiteral("aurora-login"), true);
}

TEST_F(AuroraPages, RingPillAndStatsFollowTheConnection)
{
    ASSERT_NO_FATAL_FAILURE(loadHome("Kestivo.Skins.Aurora", "AuroraHome"));
    EXPECT_NE(find("ring-spinner"), nullptr);
    EXPECT_EQ(textOf("aurora-pill-label"), QStringLiteral("Disconnected"));
    EXPECT_EQ(find("aurora-pill-exit"), nullptr);
    EXPECT_EQ(textOf("aurora-run-time"), QStringLiteral("00:00:00"));
    EXPECT_FALSE(ringPulsing());
    grabBoth(QStringLiteral("aurora-home-not-ready"), true);

    // Switched on but with no run time yet is what the page shows as connecting; the run time set
    // below moves it on to connected.
    toggle->set({ true, false, false });
    settle(150);
    // Connecting: the ring breathes already.
    EXPECT_TRUE(ringPulsing());
    EXPECT_EQ(textOf("ring-label"), QStringLiteral("Connecting…"));
    EXPECT_EQ(find("ring-lock")->property("name").toString(), QStringLiteral("lock_rounded"));

    // In milliseconds: 3600 + 120 + 3 seconds, shown as 01:02:03.
    setRunTime(3723000);
    settle(300);
    EXPECT_TRUE(ringPulsing());
    // Nobody sees a hidden or minimised window: the ring rests there.
    window->hide();
    settle(20);
    EXPECT_FALSE(ringPulsing());
    window->showMinimized();
    settle(20);
    EXPECT_FALSE(ringPulsing());
    window->showNormal();
    settle(20);
    EXPECT_TRUE(ringPulsing());
    EXPECT_EQ(textOf("ring-label"), QStringLiteral("Disconnect"));
    EXPECT_EQ(textOf("aurora-run-time"), QStringLiteral("01:02:03"));
    EXPECT_NE(find("aurora-pill-exit"), nullptr);
    tap(find("ring-core"));
    EXPECT_EQ(toggle->taps, 1);
    grabBoth(QStringLiteral("aurora-home-connected"), true);

    // The connection stays up; only the mode changes. The exit then disappears from the pill and
    // the dot takes the warning colour.
    setMode(Mode::direct);
    settle(150);
    EXPECT_EQ(find("aurora-pill-exit"), nullptr);
    EXPECT_EQ(find("aurora-pill-dot")->property("color").value<QColor>(), Theme::instance()->warning());

    toggle->set({ false, false, false });
    setRunTime(std::nullopt);
    settle(150);
    EXPECT_FALSE(ringPulsing());
    EXPECT_EQ(find("ring-lock")->property("name").toString(), QStringLiteral("lock_open_rounded"));

    resizeTo(1000, 700);
    EXPECT_NE(find("aurora-wide"), nullptr);
    grabBoth(QStringLiteral("aurora-home-wide"), true);
}

TEST_F(AuroraPages, UsageSummaryCard)
{
    ASSERT_NO_FATAL_FAILURE(load(R"(
import QtQuick
import Kestivo.Ui
import Kestivo.Skins.Aurora
Rectangle {
    color: Theme.bgTop
    property alias summary: record
    UsageSummary {
        id: record
        planName: "Premium 季度套餐 with a name long enough to be cut"
        remaining: "18.2 GB"
        total: "200 GB"
        progress: 0.909
        nearLimit: true
        expiry: "2027-03-01"
    }
    AuroraUsageSummary { objectName: "summary"; x: 16; y: 16; width: parent.width - 32; summary: record }
}
)"));
    // The root's alias exposes the summary object itself, so the test can change its properties
    // and listen to its signal while the card stays bound to it.
    auto* summary = qvariant_cast<UsageSummary*>(root->property("summary"));
    ASSERT_NE(summary, nullptr);
    const auto& p = *AuroraUi().palette(true);
    auto colorOf = [&](const char* name) { return find(name)->property("color").value<QColor>(); };
    auto borderOf
        = [&] { return QQmlProperty::read(find("usage-card"), QStringLiteral("border.color")).value<QColor>(); };

    // 0.9 used: chip and bar in danger, the border stays.
    EXPECT_EQ(colorOf("usage-bar-fill"), QColor::fromRgba(p.danger));
    EXPECT_EQ(borderOf(), QColor::fromRgba(p.border));
    EXPECT_EQ(find("usage-traffic-chip")->childItems().value(0)->property("text").toString(),
              QStringLiteral("18.2 GB / 200 GB"));
    // The bar shows what is left, not what is used: with 0.909 used it fills 0.091 of its width,
    // for example 36.4 of 400. Half a pixel of tolerance allows for rounding.
    EXPECT_NEAR(find("usage-bar-fill")->width(), find("usage-bar")->width() * (1 - 0.909), 0.5);
    int renewals = 0;
    QObject::connect(summary, &UsageSummary::renew, [&] { ++renewals; });
    tap(find("usage-renew"));
    EXPECT_EQ(renewals, 1);
    grab(QStringLiteral("aurora-usage-near-limit-dark"));

    // The near-limit flag is still set, so this also shows that expiry takes effect on top of it.
    summary->setProperty("expired", true);
    settle(100);
    EXPECT_EQ(borderOf(), QColor::fromRgba(withAlpha(p.danger, 0.6)));
    EXPECT_EQ(find("usage-expiry-chip")->childItems().value(0)->property("text").toString(),
              QStringLiteral("Expired · 2027-03-01"));

    // Both flags are cleared first so that only the unlimited case is left. The items must then be
    // gone, not just hidden, and the chip reads "Unlimited" although the remaining and total texts
    // are still set.
    summary->setProperty("expired", false);
    summary->setProperty("nearLimit", false);
    summary->setProperty("unlimited", true);
    summary->setProperty("expiry", QString());
    settle(100);
    EXPECT_EQ(find("usage-bar"), nullptr);
    EXPECT_EQ(find("usage-expiry-chip"), nullptr);
    EXPECT_EQ(find("usage-traffic-chip")->childItems().value(0)->property("text").toString(),
              QStringLiteral("Unlimited"));
    grab(QStringLiteral("aurora-usage-unlimited-dark"));
}

TEST_F(AuroraPages, BottomBarSelectsTheFirstTabForANegativeIndex)
{
    ASSERT_NO_FATAL_FAILURE(loadNav("Kestivo.Skins.Aurora", "AuroraNavBar"));
    // No tab has this index, so the bar has to fall back to the first one.
    nav->setProperty("currentIndex", -1);
    settle(100);
    EXPECT_TRUE(find("nav-tab-0")->property("selected").toBool());
    // Starts at -1 so that a signal that never came cannot be taken for a tab number.
    int tapped = -1;
    QObject::connect(qobject_cast<MobileNavBase*>(nav), &MobileNavBase::selected, [&](int tab) { tapped = tab; });
    tap(find("nav-tab-1"));
    EXPECT_EQ(tapped, 1);
    grabBoth(QStringLiteral("aurora-nav"), true);
}
