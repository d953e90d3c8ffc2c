/*
 * Checks the iOS skin's C++ side without loading a page: the cached palette, the colours taken
 * from it, the icon map, the tile colours and the flat theme. The fixture forces the skin and
 * clears the brand colours around each test, since these settings are static and would carry over.
 * Two helpers turn icon names into IconData, so the map's answers can be compared by value.
 */
#include "support/qt_printers.h"
#include "ui/ios_icons.h"
#include "ui/ios_kit.h"
#include "ui/theme.h"
#include "ui/zuvi_brand.h"
#include "ui/zuvi_colors.h"
#include "ui/zuvi_skins.h"

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

class IosSkin : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZuviUi::overrideIdForTesting(QStringLiteral("ios"));
        ZuviBrand::overrideBuildColorForTesting(QString());
        ZuviBrand::setUserColor(std::nullopt);
    }
    void TearDown() override
    {
        ZuviUi::overrideIdForTesting(std::nullopt);
        ZuviBrand::overrideBuildColorForTesting(std::nullopt);
        ZuviBrand::setUserColor(std::nullopt);
    }
};

// An unknown name is recorded as a failure and gives an empty IconData, so the test runs on
// instead of reading an empty optional.
IconData material(const char16_t* name, IconForm form = IconForm::filled)
{
    auto icon = standardIcon(QStringView(name), form);
    EXPECT_TRUE(icon) << QString::fromUtf16(name).toStdString();
    return icon.value_or(IconData {});
}

IconData glyph(const char16_t* name)
{
    auto g = iosGlyph(QStringView(name));
    EXPECT_TRUE(g) << QString::fromUtf16(name).toStdString();
    return g.value_or(IconData {});
}

} // namespace

TEST_F(IosSkin, PaletteCacheKeepsOneObjectPerPrimaryAndBrightness)
{
    const auto* light = ZuviUi::byId().palette(false);
    ASSERT_NE(light, nullptr);
    // Holding this reference keeps the first palette alive after the cache drops it. Without it a
    // rebuilt palette could land at the same address, and the comparison of pointers below would
    // mean nothing.
    auto held = IosUi::sharedPalette(false);
    EXPECT_EQ(held.get(), light);
    EXPECT_EQ(ZuviUi::byId().palette(false), light);
    EXPECT_EQ(light->primary, 0xFF007AFFu);
    EXPECT_EQ(light->onPrimary, 0xFFFFFFFFu);
    EXPECT_EQ(light->bgTop, 0xFFF2F2F7u);
    EXPECT_EQ(light->cardOutline, std::optional<Argb>(0x00000000u));

    // Alternating brightness rebuilds each time: only one palette is kept.
    auto dark = IosUi::sharedPalette(true);
    EXPECT_EQ(dark->primary, 0xFF0A84FFu);
    EXPECT_EQ(dark->bgTop, 0xFF000000u);
    EXPECT_NE(IosUi::sharedPalette(false).get(), held.get());
    auto lightAgain = IosUi::sharedPalette(false);
    // With no change of brightness or colour in between, a second call returns the same object.
    EXPECT_EQ(IosUi::sharedPalette(false), lightAgain);

    // A brand colour changes the primary, so a new palette.
    ZuviBrand::setUserColor(0xFFFFD60A);
    auto branded = IosUi::sharedPalette(false);
    EXPECT_NE(branded, lightAgain);
    // By the WCAG formula this yellow reaches only about 1.3 to 1 against the light background, so
    // the palette has to hold an adjusted primary to reach 3.
    EXPECT_GE(ZuviBrand::contrast(branded->primary, 0xFFF2F2F7), 3.0);
    EXPECT_EQ(branded->onPrimary, ZuviBrand::onColor(branded->primary));
    EXPECT_EQ(IosUi::sharedPalette(false), branded);
}

TEST_F(IosSkin, TokensShellAndHomeAnswerFromThePalette)
{
    const auto& ios = ZuviUi::byId();
    EXPECT_EQ(ios.homeBackground(true), 0xFF000000u);
    // The colour passed in is not used: the shell takes the palette's top background.
    EXPECT_EQ(ios.shellBackground(false, 0xFF123456), 0xFFF2F2F7u);
    EXPECT_EQ(ios.homeOverlayStyle(true), ZuviUiSkin::transparentStatusBar(true));
    EXPECT_NE(ios.kit(), nullptr);
    EXPECT_TRUE(ios.component(SkinSlot::homeBody).isValid());
    Theme::instance()->setDark(false);
    EXPECT_EQ(Theme::instance()->surface(), QColor::fromRgba(0xFFFFFFFF));
    EXPECT_TRUE(ZuviColors::flat());
}

TEST_F(IosSkin, IconMapComparesByValue)
{
    // One key is listed twice, so 208 pairs make 207 map entries.
    EXPECT_EQ(iosIconPairCount(), 208);
    EXPECT_EQ(kIosIcons().size(), 207);

    const auto& kit = *ZuviUi::byId().kit();
    EXPECT_EQ(kit.mapIcon(material(u"home")), glyph(u"house_fill"));
    // The form is part of the key: the filled and outlined home icons lead to different glyphs.
    EXPECT_EQ(kit.mapIcon(material(u"home", IconForm::outlined)), glyph(u"home"));
    EXPECT_EQ(kit.mapIcon(material(u"person")), glyph(u"person_solid"));
    EXPECT_EQ(kit.mapIcon(material(u"shopping_cart", IconForm::outlined)), glyph(u"shopping_cart"));
    // The repeated key has its one glyph.
    EXPECT_EQ(kit.mapIcon(material(u"content_copy")), glyph(u"doc_on_doc"));
    // A form the map does not list, and an icon it does not know, stay as they are.
    EXPECT_FALSE(kit.mapIcon(material(u"home", IconForm::sharp)));
    // mapIcon() answers with nothing for an unknown icon; zuviIcon() then hands back the icon it
    // was given.
    EXPECT_EQ(zuviIcon(material(u"pets")), material(u"pets"));

    // By name, as QML asks.
    EXPECT_EQ(zuviIcon(QStringLiteral("home")), QStringLiteral("ios:house_fill"));
    // The suffix of the name selects the form, and the "ios:" prefix of the answer tells
    // iconFamily() below which font to use.
    EXPECT_EQ(zuviIcon(QStringLiteral("home_outlined")), QStringLiteral("ios:home"));
    EXPECT_EQ(zuviIcon(QStringLiteral("power_settings_new_rounded")), QStringLiteral("ios:power"));
    EXPECT_EQ(zuviIcon(QStringLiteral("pets")), QStringLiteral("pets"));
    EXPECT_EQ(zuviIcon(QStringLiteral("no_such_icon")), QStringLiteral("no_such_icon"));
    // A name that only looks like a form is the icon of that name.
    EXPECT_EQ(iconFromName(u"person_outline"), material(u"person_outline"));
    EXPECT_EQ(Theme::instance()->iconFamily(QStringLiteral("ios:house_fill")), kIosGlyphFamily);
    EXPECT_EQ(Theme::instance()->iconFamily(QStringLiteral("home")), kMaterialIconsFamily);

    ZuviUi::overrideIdForTesting(QStringLiteral("classic"));
    EXPECT_EQ(zuviIcon(material(u"home")), material(u"home"));
}

TEST_F(IosSkin, TilesTakeTheirOwnColourElseOneByCodePoint)
{
    const auto power = glyph(u"power");
    // The code point modulo nine picks the colour, so a glyph keeps its colour from call to call.
    // A code point of 62000, for instance, would take index 8.
    EXPECT_EQ(IosKit::tileColor(power), IosKit::tileColors()[power.codePoint % 9]);
    EXPECT_EQ(IosKit::tileColor(power), IosKit::tileColor(glyph(u"power")));
    EXPECT_EQ(IosKit::tileColor(power, 0xFFFF9500), 0xFFFF9500u);
    EXPECT_EQ(IosKit::tileColor(std::nullopt), 0xFF007AFFu);
    EXPECT_EQ(IosKit::instance()->tileColorFor(QStringLiteral("ios:power")),
              QColor::fromRgba(IosKit::tileColor(power)));

    // The page tests expect the same two heights: 44 for a row without a subtitle and 58 for one
    // with it.
    EXPECT_EQ(IosKit::rowMinHeight(false), 44);
    EXPECT_EQ(IosKit::rowMinHeight(true), 58);
    // Separators stand between rows, so there is one fewer than the rows, but an empty section
    // gives 0 and not -1.
    EXPECT_EQ(IosKit::separatorCount(0), 0);
    EXPECT_EQ(IosKit::separatorCount(1), 0);
    EXPECT_EQ(IosKit::separatorCount(3), 2);
}

TEST_F(IosSkin, ThemeOverridesTheFlatButtonsSwitchAndSheets)
{
    BaseTheme base;
    base.scheme.dark = true;
    // Copied out, because the temporary that holds the result is gone at the end of this
    // statement.
    const FlatTheme t = *IosUi().theme(base);
    EXPECT_EQ(t.filledButton.minHeight, 50);
    EXPECT_EQ(t.filledButton.radius, 12);
    EXPECT_EQ(t.filledButton.disabledBackground, withAlpha(0xFF0A84FF, 0.4));
    EXPECT_EQ(t.outlinedButton.background, withAlpha(0xFF0A84FF, 0.22));
    EXPECT_EQ(t.switchStyle.trackOn, 0xFF34C759u);
    EXPECT_EQ(t.switchStyle.trackOff, 0xFF39393Du);
    EXPECT_TRUE(t.switchStyle.thumbGlyph) << "the thumb keeps its size when off";
    EXPECT_EQ(t.appBar.title.letterSpacing, -0.4);
    EXPECT_EQ(t.textButton.text.letterSpacing, -0.4);
    EXPECT_EQ(t.bottomSheet.background, 0xFF000000u);
    EXPECT_EQ(t.dialog.radius, 14);
    EXPECT_EQ(t.appBar.background, 0xFF000000u);
    base.scheme.dark = false;
    EXPECT_EQ(IosUi().theme(base)->switchStyle.trackOff, 0xFFE9E9EAu);
}
