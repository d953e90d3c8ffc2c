/*
 * Tests the orb skin in two layers. The first checks plain values with no page loaded: colours,
 * label keys, label size and when the core needs a ring. The second loads the sign-in page, the
 * home and the bottom bar through the skin fixture, taps items found by object name and reads
 * their properties. On the home, the fixture's toggle and run time stand for the state of the
 * connection.
 */
#include "support/qt_printers.h"
#include "ui/mobile_nav_base.h"
#include "ui/skin_slots_fixture.h"
#include "ui/skins/orb/orb_look.h"
#include "ui/theme.h"
#include "ui/zuvi_brand.h"
#include "ui/zuvi_ui_skin.h"

#include <QQmlProperty>

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

// The expected colours come from the default brand, so a user colour is cleared before each test
// and again after it, as it is shared by the whole process.
class OrbValues : public ::testing::Test {
protected:
    void SetUp() override { ZuviBrand::setUserColor(std::nullopt); }
    void TearDown() override { ZuviBrand::setUserColor(std::nullopt); }
};

} // namespace

TEST_F(OrbValues, StatesGiveTheirColoursLabelsAndBreathing)
{
    struct Case {
        bool on, pending;
        const char* key;
        bool settled;
    };
    // Only on without pending is settled. Pending with on is connecting, and pending without on is
    // disconnecting.
    const Case cases[] = {
        { false, false, "uiConnect", false },
        { true, true, "connectingState", false },
        { true, false, "uiDisconnect", true },
        { false, true, "disconnectingState", false },
    };
    for (const auto& c : cases) {
        const OrbLook look = orbLook(c.on, c.pending);
        EXPECT_EQ(look.labelKey, QString::fromLatin1(c.key));
        EXPECT_EQ(look.pulse, c.settled) << c.on << c.pending;
        // The settled orb has fixed colours of its own; in the other states it wears the two brand
        // colours.
        EXPECT_EQ(look.first, c.settled ? 0xFF22D3A6u : ZuviBrand::primary());
        EXPECT_EQ(look.second, c.settled ? 0xFF12A8C9u : ZuviBrand::secondary());
        EXPECT_EQ(look.content, ZuviBrand::onColor(look.first));
    }
}

TEST_F(OrbValues, CoreGetsItsRingOnlyBelowContrastOneAndAHalf)
{
    struct Case {
        Argb first;
        bool dark;
        bool border;
    };
    // The ring appears where the core's contrast with the backdrop is below 1.5: white at 1.13
    // gets one, 0xFF29C9F2 at 1.73 does not. A core in the colour of the backdrop has a contrast
    // of 1, the lowest there is.
    const Case cases[] = {
        { 0xFFFFFFFF, false, true }, // about 1.13 on the light backdrop
        { 0xFF22D3A6, false, false }, // about 1.69
        { 0xFF22D3A6, true, false }, // about 7.9
        { 0xFF29C9F2, false, false }, // about 1.73
        { 0xFF29C9F2, true, false },  { 0xFF1C2347, true, true }, // the dark backdrop itself
    };
    for (const auto& c : cases)
        EXPECT_EQ(orbCoreHasBorder(c.first, c.dark), c.border) << std::hex << c.first << ' ' << c.dark;
    // A white brand colour shows only in the unsettled orb, which therefore needs the ring. The
    // connected orb keeps its fixed green, at about 1.69, and does without.
    ZuviBrand::setUserColor(0xFFFFFFFF);
    EXPECT_TRUE(OrbSkin::coreBorder(false, false, false));
    EXPECT_FALSE(OrbSkin::coreBorder(true, false, false));
}

TEST(OrbLooks, LabelSizeClampsBetween12And22)
{
    struct Case {
        double core, size;
    };
    // The size is 0.13 of the core, held between 12 and 22. A core of 92 gives 11.96 and is raised
    // to 12, 160 gives 20.8 and stays, 170 gives 22.1 and is cut to 22.
    for (const Case& c :
         { Case { 20, 12 }, Case { 92, 12 }, Case { 100, 13 }, Case { 160, 20.8 }, Case { 170, 22 }, Case { 600, 22 } })
        EXPECT_NEAR(orbLabelSize(c.core), c.size, 1e-9) << c.core;
}

TEST(OrbLooks, StateWordColours)
{
    // The first flag outranks the second: both rows that raise it give an amber, whether the
    // second is set or not. The last flag chooses the brighter shade for dark mode.
    EXPECT_EQ(orbStateColor(true, true, true), 0xFFF0A63Au);
    EXPECT_EQ(orbStateColor(true, false, false), 0xFF9A5B00u);
    EXPECT_EQ(orbStateColor(false, true, true), 0xFF22D3A6u);
    EXPECT_EQ(orbStateColor(false, true, false), 0xFF0A7D62u);
    EXPECT_EQ(orbStateColor(false, false, false), withAlpha(0xFF1B2140, 0.55));
}

namespace {

class OrbPages : public test::SkinSlotsFixture {
protected:
    void SetUp() override
    {
        test::SkinSlotsFixture::SetUp();
        ZuviUi::overrideIdForTesting(QStringLiteral("orb"));
    }
    // A missing button or pulse counts as not running, so a false result says nothing about
    // whether the page loaded.
    bool pulseRunning() const
    {
        auto* button = find("orb-button");
        if (!button)
            return false;
        for (auto* child : button->findChildren<QObject*>()) {
            if (child->objectName() == QLatin1String("orb-pulse"))
                return child->property("running").toBool();
        }
        return false;
    }
};

} // namespace

TEST_F(OrbPages, SignInPage)
{
    ASSERT_NO_FATAL_FAILURE(loadLogin("Kestivo.Skins.Orb", "OrbLogin", true));
    EXPECT_EQ(textOf("orb-login-title"), QStringLiteral("Welcome back"));
    ASSERT_NE(find("orb-form-card"), nullptr);
    int presses = 0;
    QObject::connect(loginAction(), &LoginAction::pressed, [&] { ++presses; });
    tap(find("login-submit"));
    EXPECT_EQ(presses, 1);
    grabBoth(QStringLiteral("orb-login"));
}

TEST_F(OrbPages, HaloBreathesOnlyWhileSettledAndLayoutFollowsTheSpace)
{
    ASSERT_NO_FATAL_FAILURE(loadHome("Kestivo.Skins.Orb", "OrbHome"));
    EXPECT_NE(find("orb-spinner"), nullptr);
    EXPECT_FALSE(pulseRunning());
    // The toggle is not ready yet, so the tap must be swallowed and the count stay at 0.
    tap(find("orb-core"));
    EXPECT_EQ(toggle->taps, 0);
    EXPECT_EQ(textOf("orb-status-detail"), QStringLiteral(" "));
    grabBoth(QStringLiteral("orb-home-not-ready"));

    struct Case {
        ConnectToggleFlags flags;
        std::optional<qint64> runTime;
        bool pulse;
        const char* label;
    };
    // One full round: idle, connecting, connected, disconnecting. The same flags give connecting
    // or connected depending on whether there is a run time.
    const Case cases[] = {
        { { false, false, false }, std::nullopt, false, "Connect" },
        { { true, false, false }, std::nullopt, false, "Connecting…" },
        { { true, false, false }, 61000, true, "Disconnect" },
        { { false, false, false }, 61000, false, "Disconnecting…" },
    };
    for (const auto& c : cases) {
        setRunTime(c.runTime);
        toggle->set(c.flags);
        // Gives the page time to take in the new state before its properties are read.
        settle(150);
        EXPECT_EQ(pulseRunning(), c.pulse) << c.label;
        EXPECT_EQ(textOf("orb-label"), QString::fromUtf8(c.label));
        if (!c.pulse) {
            // Not breathing: the halo is still at 0.98 of the orb.
            auto* halo = find("orb-halo");
            EXPECT_NEAR(halo->width(), 0.98 * find("orb-button")->width(), 0.01) << c.label;
        }
    }
    // The loop ended in the disconnecting state, so the connected one is set again before the
    // window is hidden.
    setRunTime(61000);
    toggle->set({ true, false, false });
    settle(300);
    // Nobody sees a hidden window: the orb rests there.
    ASSERT_TRUE(pulseRunning());
    window->hide();
    settle(20);
    EXPECT_FALSE(pulseRunning());
    // No state changes here; showing the window is enough to start the breathing again.
    window->show();
    settle(20);
    EXPECT_TRUE(pulseRunning());
    tap(find("orb-core"));
    EXPECT_EQ(toggle->taps, 1);
    grabBoth(QStringLiteral("orb-home-connected"));

    struct Size {
        int width, height;
        bool wide;
    };
    // The wide layout needs at least 640 by 420. One pixel less in either direction gives the
    // other layout, and the two are never there together.
    for (const Size& s : { Size { 640, 420, true }, Size { 639, 420, false }, Size { 640, 419, false } }) {
        resizeTo(s.width, s.height);
        EXPECT_EQ(find("orb-wide") != nullptr, s.wide) << s.width << 'x' << s.height;
        EXPECT_EQ(find("orb-fit") != nullptr, !s.wide) << s.width << 'x' << s.height;
    }
    resizeTo(1000, 700);
    grabBoth(QStringLiteral("orb-home-wide"));
}

TEST_F(OrbPages, BottomBarSelectsTheFirstTabForANegativeIndex)
{
    ASSERT_NO_FATAL_FAILURE(loadNav("Kestivo.Skins.Orb", "OrbNavBar", true));
    // An index of -1 means that no tab is chosen; the bar must then mark the first one instead of
    // none.
    nav->setProperty("currentIndex", -1);
    settle(100);
    EXPECT_TRUE(find("nav-tab-0")->property("selected").toBool());
    EXPECT_FALSE(find("nav-tab-2")->property("selected").toBool());
    // Starts at a value that is no tab, so a signal that never comes fails the check below.
    int tapped = -1;
    // The signal is declared on the base type, so the item is cast to it before connecting.
    QObject::connect(qobject_cast<MobileNavBase*>(nav), &MobileNavBase::selected, [&](int tab) { tapped = tab; });
    tap(find("nav-tab-2"));
    EXPECT_EQ(tapped, 2);
    // The card may not grow beyond 560, however wide the bar is.
    EXPECT_LE(find("orb-nav-card")->width(), 560);
    grabBoth(QStringLiteral("orb-nav"));
}
