/*
 * Checks the "plain" skin from its plain values up to its loaded pages. The first part calls the
 * palette, icon map and connect-bar functions directly; the second loads QML through a fixture,
 * changes the connection or button state, and reads the items back by object name. The skin id,
 * the user's brand colour and the theme's brightness are shared by the whole process, so the
 * fixtures set what they need before a test reads a colour or an icon. Where a page is grabbed as
 * an image first, the light theme is chosen again before colours are compared.
 */
#include "support/qt_printers.h"
#include "ui/mobile_nav_base.h"
#include "ui/skin_slots_fixture.h"
#include "ui/skins/plain/plain_kit.h"
#include "ui/skins/plain/td_icons.h"
#include "ui/theme.h"
#include "ui/zuvi_brand.h"
#include "ui/zuvi_skins.h"

#include <QQmlProperty>
#include <QSet>

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

// Runs a test with the plain skin and no brand colour. Both settings are global, so TearDown
// clears them as well; a test may therefore change either one midway, as the palette and icon
// tests do.
class PlainValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZuviBrand::setUserColor(std::nullopt);
        ZuviUi::overrideIdForTesting(QStringLiteral("plain"));
    }
    void TearDown() override
    {
        ZuviBrand::setUserColor(std::nullopt);
        ZuviUi::overrideIdForTesting(std::nullopt);
    }
};

// Unwraps the lookup without a check, so the name has to be one standardIcon knows in that form.
// The form is part of the key: the same name can lead to different glyphs.
IconData standard(const char* name, IconForm form = IconForm::filled)
{
    return standardIcon(QString::fromLatin1(name), form).value();
}

} // namespace

TEST_F(PlainValues, PaletteForEachBrightnessAndOneObjectPerInput)
{
    const PlainUi plain;
    // Dereferencing copies the palette, so the expected values are compared with a snapshot and
    // not with an object shared with later calls.
    const ZuviPalette dark = *plain.palette(true);
    const ZuviPalette light = *plain.palette(false);
    struct Case {
        const char* field;
        Argb dark, light, gotDark, gotLight;
    };
    // The alpha comes first in these values. The texts are translucent black or white: 0xE6 is 230
    // of 255, about 90 %, in both themes, while the dim text is about 35 % (0x59) in the dark
    // theme and 45 % (0x73) in the light one.
    const Case cases[] = {
        { "bgTop", 0xFF181818, 0xFFF3F3F3, dark.bgTop, light.bgTop },
        { "surface", 0xFF242424, 0xFFFFFFFF, dark.surface, light.surface },
        { "border", 0xFF393939, 0xFFE7E7E7, dark.border, light.border },
        { "primary", 0xFF4582E6, 0xFF0052D9, dark.primary, light.primary },
        { "onPrimary", 0xFFFFFFFF, 0xFFFFFFFF, dark.onPrimary, light.onPrimary },
        { "danger", 0xFFC64751, 0xFFD54941, dark.danger, light.danger },
        { "textPrimary", 0xE6FFFFFF, 0xE6000000, dark.textPrimary, light.textPrimary },
        { "textDim", 0x59FFFFFF, 0x73000000, dark.textDim, light.textDim },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.gotDark, c.dark) << c.field;
        EXPECT_EQ(c.gotLight, c.light) << c.field;
    }
    EXPECT_EQ(light.radiusCard, 12);
    EXPECT_EQ(light.radiusButton, 6);
    EXPECT_EQ(light.radiusChip, 3);
    EXPECT_FALSE(light.cardOutline.has_value());
    // The home's band is the primary; the shell the page colour.
    EXPECT_EQ(plain.homeBackground(false), 0xFF0052D9u);
    EXPECT_EQ(plain.shellBackground(true, 0), 0xFF181818u);

    // Addresses are compared from here on, not contents. The same brightness and brand colour must
    // give the same object again, and a change of either must give another one, so a pointer can
    // stand for its input.
    const auto* first = plain.palette(false);
    EXPECT_EQ(plain.palette(false), first);
    ZuviBrand::setUserColor(0xFF10B981);
    const auto* branded = plain.palette(false);
    EXPECT_NE(branded, first);
    // The user's colour is not used raw: it is first adjusted against 0xFFF3F3F3, the light bgTop
    // from the table above. The colour on top of it is then derived from the adjusted primary, so
    // the two always belong together.
    EXPECT_EQ(branded->primary, ZuviBrand::readableOnWhite(0xFF10B981, 0xFFF3F3F3));
    EXPECT_EQ(branded->onPrimary, ZuviBrand::onColor(branded->primary));
    EXPECT_EQ(plain.palette(false), branded);
    EXPECT_NE(plain.palette(true), branded);
}

TEST_F(PlainValues, IconMapHoldsItsGlyphsAndPassesOthersThrough)
{
    // One more pair than the map has entries: a key that is listed twice collapses into one entry.
    // A new icon moves both counts, and the glyph count below too if its glyph is not used yet.
    EXPECT_EQ(tdIconPairCount(), 208);
    const auto& map = kTdIcons();
    EXPECT_EQ(map.size(), 207);
    // Collects the distinct glyphs. Several icons share one, so 207 entries come down to 133 code
    // points.
    QSet<char32_t> glyphs;
    for (const auto& glyph : map) {
        EXPECT_EQ(glyph.family, kTdIconsFamily);
        EXPECT_GE(glyph.codePoint, 0xE00Au);
        EXPECT_LE(glyph.codePoint, 0xE82Eu);
        // A glyph is drawn from its own picture, so an entry whose code point has none would have
        // nothing to show. The code point is printed to find the entry.
        EXPECT_NE(tdGlyphDrawing(glyph.codePoint), 0u) << static_cast<unsigned>(glyph.codePoint);
        glyphs.insert(glyph.codePoint);
    }
    EXPECT_EQ(glyphs.size(), 133);

    struct Case {
        const char* icon;
        IconForm form;
        char32_t glyph;
    };
    // The form decides for some icons and not for others: "shield" is 0xE64D filled and 0xE64E
    // outlined, while "power_settings_new" is 0xE5EF both filled and rounded. Different names may
    // also meet in one glyph, as "autorenew", "sync", "refresh" and "cached" do in 0xE611.
    const Case cases[] = {
        { "power_settings_new", IconForm::filled, 0xE5EF },
        { "power_settings_new", IconForm::rounded, 0xE5EF },
        { "shield", IconForm::filled, 0xE64D },
        { "verified_user", IconForm::filled, 0xE64D },
        { "shield", IconForm::outlined, 0xE64E },
        { "verified_user", IconForm::outlined, 0xE64E },
        { "arrow_upward", IconForm::rounded, 0xE059 },
        { "arrow_downward", IconForm::rounded, 0xE036 },
        { "autorenew", IconForm::filled, 0xE611 },
        { "sync", IconForm::filled, 0xE611 },
        { "refresh", IconForm::filled, 0xE611 },
        { "cached", IconForm::outlined, 0xE611 },
        { "block", IconForm::filled, 0xE2B6 },
        { "cloud_off", IconForm::filled, 0xE2B6 },
        { "settings", IconForm::filled, 0xE661 },
        { "settings", IconForm::outlined, 0xE662 },
        { "home", IconForm::filled, 0xE3FC },
        { "home", IconForm::outlined, 0xE3FD },
        { "close", IconForm::filled, 0xE1EB },
        { "clear", IconForm::filled, 0xE1EB },
        { "add", IconForm::filled, 0xE00A },
        { "wifi_off", IconForm::filled, 0xE82D },
    };
    for (const auto& c : cases) {
        const auto key = standard(c.icon, c.form);
        // Checked before value(), which gives a default icon for a missing key and would make a
        // missing entry look like a wrong glyph.
        ASSERT_TRUE(map.contains(key)) << c.icon;
        EXPECT_EQ(map.value(key).codePoint, c.glyph) << c.icon << ' ' << static_cast<int>(c.form);
        EXPECT_EQ(zuviIcon(key).codePoint, c.glyph) << c.icon;
    }
    // The repeated key has its one glyph; an icon without an entry stays.
    EXPECT_TRUE(map.contains(standard("content_copy")));
    // An icon the map lacks has to come back unchanged from both overloads, the one taking icon
    // data and the one taking a name.
    const auto absent = standard("pets");
    EXPECT_EQ(zuviIcon(absent), absent);
    EXPECT_EQ(zuviIcon(QStringLiteral("pets")), QStringLiteral("pets"));
    // By name, as QML asks: the glyph's own name, drawn with its picture.
    const QString power = zuviIcon(QStringLiteral("power_settings_new"));
    EXPECT_EQ(power, QStringLiteral("td:power_settings_new"));
    // The name has to survive the way back: "td:power_settings_new" is parsed to the same code
    // point the map holds. The family it is drawn with is kIosGlyphFamily, not the kTdIconsFamily
    // that the map's entries carry.
    EXPECT_EQ(iconFromName(power)->codePoint, 0xE5EFu);
    EXPECT_EQ(iconDrawingFamily(*iconFromName(power)), kIosGlyphFamily);
    EXPECT_FALSE(iconText(*iconFromName(power)).isEmpty());
    // Other skins never consult the plain map.
    for (const char* id : { "classic", "ios" }) {
        // Replaces the fixture's "plain" for the rest of the test, so a check that needs the plain
        // skin has to stand above this loop.
        ZuviUi::overrideIdForTesting(QString::fromLatin1(id));
        EXPECT_NE(zuviIcon(standard("power_settings_new")).family, kTdIconsFamily) << id;
    }
}

// Needs no fixture: both functions work from their arguments alone.
TEST(PlainLooks, ConnectBarTextAndStopLookFollowTheConnection)
{
    struct Case {
        bool on, pending;
        const char* key;
        bool stop;
    };
    // While pending, the first flag is the state being headed for: on and pending is connecting,
    // off and pending is disconnecting. The stop look belongs to the settled connection alone, so
    // neither transition has it.
    const Case cases[] = {
        { false, false, "uiConnect", false },
        { true, false, "uiDisconnect", true },
        { true, true, "connectingState", false },
        { false, true, "disconnectingState", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(plainConnectBarLook(c.on, c.pending), (PlainConnectBarLook { QString::fromLatin1(c.key), c.stop }))
            << c.on << c.pending;
    // Either flag alone keeps the fill opaque; it fades to 0.4 only when both are off. The sign-in
    // test below sees the same rule on the real button.
    EXPECT_EQ(plainButtonFillOpacity(true, false), 1.0);
    EXPECT_EQ(plainButtonFillOpacity(false, true), 1.0);
    EXPECT_EQ(plainButtonFillOpacity(false, false), 0.4);
}

namespace {

// Base for tests that load a page. The skin is chosen after the base has set itself up and before
// the test loads its QML, so the page is built with the plain skin active.
class PlainPages : public test::SkinSlotsFixture {
protected:
    void SetUp() override
    {
        test::SkinSlotsFixture::SetUp();
        ZuviUi::overrideIdForTesting(QStringLiteral("plain"));
    }
    QColor colorOf(const char* name) const
    {
        // A missing item gives an invalid colour instead of a null dereference, so the comparison
        // fails and the test goes on.
        auto* item = find(name);
        return item ? item->property("color").value<QColor>() : QColor();
    }
};

} // namespace

TEST_F(PlainPages, SignInButtonLoadingAndUnpressable)
{
    // A fatal assertion inside a helper only leaves the helper. The macro ends the test as well,
    // so nothing below runs on a page that did not load.
    ASSERT_NO_FATAL_FAILURE(loadLogin("Kestivo.Skins.Plain", "PlainLogin", true));
    grabBoth(QStringLiteral("plain-login"));
    Theme::instance()->setDark(false);
    auto* action = loginAction();
    int presses = 0;
    QObject::connect(action, &LoginAction::pressed, [&] { ++presses; });
    // Read after the light theme is chosen, since the primary differs by brightness: 0xFF0052D9 in
    // light, 0xFF4582E6 in dark.
    const QColor primary = Theme::instance()->primary();
    struct Case {
        bool pressable, loading;
        bool spinner;
        double alpha;
        int presses;
    };
    // Loading keeps the full fill but swaps the label for the spinner and swallows the tap. Not
    // pressable keeps the label, fades the fill to 0.4 and swallows the tap too.
    for (const Case& c : { Case { true, false, false, 1.0, 1 }, Case { true, true, true, 1.0, 0 },
                           Case { false, false, false, 0.4, 0 } }) {
        action->setProperty("pressable", c.pressable);
        action->setProperty("loading", c.loading);
        settle(100);
        EXPECT_EQ(find("plain-button-spinner") != nullptr, c.spinner);
        EXPECT_EQ(find("plain-button-label") != nullptr, !c.spinner);
        const QColor fill = colorOf("plain-button-fill");
        // rgb() leaves the alpha out, so the hue is compared here and the fade on its own below.
        EXPECT_EQ(fill.rgb(), primary.rgb());
        EXPECT_NEAR(fill.alphaF(), c.alpha, 0.01) << c.pressable << c.loading;
        // The counter runs on through the rows; the difference is what this one tap added.
        const int before = presses;
        tap(find("login-submit"));
        EXPECT_EQ(presses - before, c.presses) << c.pressable << c.loading;
    }
}

TEST_F(PlainPages, HomeStatusAndConnectBarFollowTheConnection)
{
    ASSERT_NO_FATAL_FAILURE(loadHome("Kestivo.Skins.Plain", "PlainHome"));
    EXPECT_EQ(textOf("plain-status-title"), QStringLiteral("Disconnected"));
    EXPECT_EQ(textOf("plain-status-detail"), QStringLiteral(" "));
    // Node and mode in one strip, one hairline between them, 16 in.
    EXPECT_EQ(count("plain-divider"), 1);
    ASSERT_NE(find("plain-divider"), nullptr);
    EXPECT_EQ(find("plain-divider")->x(), 16);
    // Scene coordinates make the two comparable whatever their parents are; the divider sits on
    // the top edge of the mode slot.
    EXPECT_NEAR(find("plain-divider")->mapToScene(QPointF()).y(), find("slot-mode")->mapToScene(QPointF()).y(), 0.5);
    EXPECT_EQ(find("plain-status-shield")->property("name").toString(), QStringLiteral("td:shield_outline"));
    // Not ready: the spinner alone, and a tap does nothing.
    EXPECT_NE(find("plain-connect-spinner"), nullptr);
    EXPECT_EQ(find("plain-connect-text"), nullptr);
    tap(find("plain-connect"));
    EXPECT_EQ(toggle->taps, 0);
    grabBoth(QStringLiteral("plain-home-not-ready"));

    Theme::instance()->setDark(false);
    // The same three flags are set again further down with another result. Here there was no
    // connection before, so the bar offers to connect.
    toggle->set({ false, false, false });
    settle(400);
    EXPECT_EQ(textOf("plain-connect-text"), QStringLiteral("Connect"));
    EXPECT_EQ(colorOf("plain-connect-fill"), Theme::instance()->primary());
    tap(find("plain-connect"));
    EXPECT_EQ(toggle->taps, 1);

    toggle->set({ true, false, false });
    // 3,723,000 ms are 3723 s: one hour (3600), two minutes (120) and three seconds, shown as
    // 01:02:03.
    setRunTime(3723000);
    addTraffic(2048, 3 * 1024 * 1024);
    settle(400);
    EXPECT_EQ(textOf("plain-status-title"), QStringLiteral("Connected"));
    EXPECT_EQ(find("plain-status-shield")->property("name").toString(), QStringLiteral("td:shield"));
    // Only the end is compared, because other text may stand before the run time while connected.
    // In direct mode, at the end of this test, the time stands alone.
    EXPECT_TRUE(textOf("plain-status-detail").endsWith(QStringLiteral("01:02:03")));
    EXPECT_EQ(textOf("plain-connect-text"), QStringLiteral("Disconnect"));
    // The stop look: the danger colour at a tenth of its opacity, in place of the solid primary.
    EXPECT_EQ(colorOf("plain-connect-fill"), Theme::instance()->withAlpha(Theme::instance()->danger(), 0.1));
    grabBoth(QStringLiteral("plain-home-connected"));

    // Right after a tap to stop: "Disconnecting…" on the primary.
    Theme::instance()->setDark(false);
    toggle->set({ false, false, false });
    settle(400);
    EXPECT_EQ(textOf("plain-connect-text"), QStringLiteral("Disconnecting…"));
    EXPECT_EQ(colorOf("plain-connect-fill"), Theme::instance()->primary());

    // Connected but in direct mode counts as unprotected: the title says so and the shield goes
    // back to its outline, while the run time is still shown.
    setMode(Mode::direct);
    toggle->set({ true, false, false });
    settle(100);
    EXPECT_EQ(textOf("plain-status-title"), QStringLiteral("Direct · not proxied"));
    EXPECT_EQ(find("plain-status-shield")->property("name").toString(), QStringLiteral("td:shield_outline"));
    EXPECT_EQ(textOf("plain-status-detail"), QStringLiteral("01:02:03"));
}

TEST_F(PlainPages, BottomBarSelectsTheFirstTabForANegativeIndex)
{
    ASSERT_NO_FATAL_FAILURE(loadNav("Kestivo.Skins.Plain", "PlainNavBar"));
    // A negative index stands for no tab of the bar; the first one is then shown as selected, so
    // the bar is not left without a highlight.
    nav->setProperty("currentIndex", -1);
    settle(100);
    auto* first = find("nav-tab-0");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->property("selected").toBool());
    EXPECT_FALSE(find("nav-tab-1")->property("selected").toBool());
    // Starts at -1, which no tab reports, so a missing signal is told apart from a tap on tab 0.
    int tapped = -1;
    QObject::connect(qobject_cast<MobileNavBase*>(nav), &MobileNavBase::selected, [&](int tab) { tapped = tab; });
    tap(find("nav-tab-1"));
    EXPECT_EQ(tapped, 1);
    EXPECT_GE(nav->height(), 56);
    grabBoth(QStringLiteral("plain-nav"));
}

TEST_F(PlainPages, KitRowsKeepTheirHeightsAndDividersStartAfterTheMargin)
{
    ASSERT_NO_FATAL_FAILURE(load(R"(
import QtQuick
import Kestivo.Ui
import Kestivo.Skins.Plain
Rectangle {
    color: Theme.bgTop
    Column {
        width: 400
        PlainSection {
            width: parent.width
            header: "General 通用"
            PlainRow { objectName: "plain"; width: parent.width; icon: "home"; title: "Home" }
            PlainRow { objectName: "sub"; width: parent.width; icon: "person_outline"; iconColor: "#ffd54941"; title: "Account"; subtitle: "you@example.com"; showsChevron: true }
            PlainRow {
                objectName: "info"; width: parent.width; title: "A rather long title that must leave room"
                additionalInfo: "a value long enough to be cut at the end of the row"
                trailingItem: PlainToggle { checked: true }
            }
        }
        PlainSection {
            objectName: "empty"
            width: parent.width
        }
        PlainSection {
            width: parent.width
            PlainRow { objectName: "alone"; width: parent.width; title: "Alone" }
        }
    }
}
)"));
    // One line of text gives a row of at least 56 and below 72; a subtitle raises it to 72 or
    // more.
    EXPECT_GE(find("plain")->height(), 56);
    EXPECT_LT(find("plain")->height(), 72);
    EXPECT_GE(find("sub")->height(), 72);
    // Two dividers for three rows, none for one or none; each 16 in.
    EXPECT_EQ(count("plain-divider"), 2);
    EXPECT_EQ(find("plain-divider")->x(), 16);
    // A whole device pixel: a thinner line can fall between pixel centres.
    EXPECT_GE(find("plain-divider")->height() * find("plain-divider")->window()->effectiveDevicePixelRatio(), 1.0);
    // An icon without a colour is drawn in the primary; with one, in its own.
    auto* icon = find("plain-row-icon");
    ASSERT_NE(icon, nullptr);
    // Two rows have an icon. The one meant here is the "Home" row's, which sets no iconColor; the
    // "Account" row's would be 0xFFD54941.
    EXPECT_EQ(icon->property("color").value<QColor>(), Theme::instance()->primary());
    EXPECT_EQ(icon->width(), 24);
    EXPECT_EQ(count("plain-row-chevron"), 1);
    // The info ellipsises at the end rather than pushing the texts past 0.6.
    auto* info = find("plain-row-info");
    ASSERT_NE(info, nullptr);
    // The text item itself reports that it was cut, so this holds only as long as the value is too
    // long for its share of the 400 wide row.
    EXPECT_TRUE(info->property("truncated").toBool());
    EXPECT_EQ(find("plain-header-text")->property("text").toString(), QStringLiteral("General 通用"));
    // An empty section keeps its 12 gap and an empty strip.
    EXPECT_NEAR(find("empty")->height(), 12, 0.5);
    grabBoth(QStringLiteral("plain-kit"));
}
