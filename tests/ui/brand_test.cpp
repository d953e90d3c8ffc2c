/*
 * Checks how the accent colour is parsed, written as hex, adjusted for contrast, picked from its
 * sources and kept between runs. The chosen skin id, the build colour and the user colour are
 * static state shared by the whole process, so each test starts and ends by setting them to a
 * known value. The storage tests send a colour through a notifier into a preferences file, and
 * loadBrandColorSetting brings it back from there into the user colour.
 */
#include "common/storage/key_value_store.h"
#include "state/preferences.h"
#include "support/async_test.h"
#include "ui/brand_color_notifier.h"
#include "ui/zuvi_brand.h"
#include "ui/zuvi_colors.h"
#include "ui/zuvi_skins.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

class Brand : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The id is pinned because storage depends on it: under "classic" the notifier and the
        // loader leave the stored key alone.
        ZuviUi::overrideIdForTesting(QStringLiteral("ios"));
        ZuviBrand::overrideBuildColorForTesting(QString());
        ZuviBrand::setUserColor(std::nullopt);
    }
    void TearDown() override
    {
        // Static values outlive the fixture object. Left in place, a colour set here would still
        // be the primary in the next test.
        ZuviUi::overrideIdForTesting(std::nullopt);
        ZuviBrand::overrideBuildColorForTesting(std::nullopt);
        ZuviBrand::setUserColor(std::nullopt);
    }

    /// A preferences file that survives "restarts" of the store.
    std::unique_ptr<Preferences> openPreferences()
    {
        // Every call opens the same path, so a second store sees what an earlier one wrote to
        // disk.
        return std::make_unique<Preferences>(KeyValueStore::open(dir.filePath(QStringLiteral("prefs.json"))));
    }

    // Googletest builds a new fixture for each test, so each gets its own empty directory and no
    // stored key carries over.
    QTemporaryDir dir;
};

// HSL lightness, the mean of the largest and the smallest channel, with alpha ignored. Pure red
// gives (1 + 0) / 2 = 0.5.
double lightness(Argb c)
{
    const double r = ((c >> 16) & 0xFF) / 255.0, g = ((c >> 8) & 0xFF) / 255.0, b = (c & 0xFF) / 255.0;
    return (std::max({ r, g, b }) + std::min({ r, g, b })) / 2;
}

} // namespace

TEST_F(Brand, ParseAcceptsSixHexDigitsWithOneOptionalHash)
{
    // One hash is dropped wherever it stands, and exactly six hex digits must then remain:
    // "29c#9f2" passes, while "##29c9f2" still holds a hash and fails. Eight digits are refused
    // rather than read as alpha plus colour. An accepted colour is opaque.
    const struct {
        const char* text;
        std::optional<Argb> expected;
    } cases[] = {
        { " #29c9f2 ", 0xFF29C9F2 },
        { "29C9F2", 0xFF29C9F2 },
        { "000000", 0xFF000000 },
        { "29c9f", std::nullopt },
        { "##29c9f2", std::nullopt },
        { "0x29c9f2", std::nullopt },
        { "", std::nullopt },
        { "29c9g2", std::nullopt },
        { "FF29C9F2", std::nullopt },
        { "29c#9f2", 0xFF29C9F2 },
        // Digits of other scripts are not hex digits (they read as black).
        { "\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16", std::nullopt },
        { "12345\u0667", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZuviBrand::parse(QString::fromUtf8(c.text)), c.expected) << c.text;
    for (const char16_t* text : { u"\u0662\u0669c9f2", u"\uFF12\uFF19c9f2", u"29c9f\u0663" })
        EXPECT_EQ(ZuviBrand::parse(QString::fromUtf16(text)), std::nullopt);
}

TEST_F(Brand, HexDropsAlphaAndKeepsLeadingZeros)
{
    // The 0B must keep its zero: "B1024" would have five digits, and parse refuses that length.
    EXPECT_EQ(brandColorHex(0xFF0B1024), QStringLiteral("0B1024"));
    EXPECT_EQ(brandColorHex(0x120B1024), QStringLiteral("0B1024"));
    EXPECT_EQ(brandColorHex(0xFFFF0000), QStringLiteral("FF0000"));
}

TEST_F(Brand, ContrastAndReadableTextColour)
{
    EXPECT_EQ(ZuviBrand::onColor(0xFFFFFFFF), 0xFF1B2140u);
    EXPECT_EQ(ZuviBrand::onColor(0xFF000000), 0xFFFFFFFFu);
    // The ends of the WCAG scale: (1 + 0.05) / (0 + 0.05) = 21 for white on black, and 1 for a
    // colour on itself.
    EXPECT_NEAR(ZuviBrand::contrast(0xFFFFFFFF, 0xFF000000), 21.0, 1e-9);
    EXPECT_NEAR(ZuviBrand::contrast(0xFF777777, 0xFF777777), 1.0, 1e-9);
    // A grey whose contrast with white and with the dark ink are closest
    // still has a winner; ties go to white by definition of >=.
    for (Argb grey = 0xFF000000; grey <= 0xFFFFFFFF && grey >= 0xFF000000; grey += 0x00010101) {
        // Each step adds one to all three channels, so the loop visits all 256 greys.
        const double white = ZuviBrand::contrast(0xFFFFFFFF, grey), ink = ZuviBrand::contrast(0xFF1B2140, grey);
        EXPECT_EQ(ZuviBrand::onColor(grey), white >= ink ? 0xFFFFFFFFu : 0xFF1B2140u);
        // Another step from white would no longer fit in 32 bits, so the loop has to leave here.
        if (grey == 0xFFFFFFFF)
            break;
    }
}

TEST_F(Brand, ReadableVariantsStopWhereTheRulesSay)
{
    // Already dark enough: unchanged.
    EXPECT_EQ(ZuviBrand::readableOnWhite(0xFF0B1024), 0xFF0B1024u);
    // Yellow has a luminance of about 0.93, far above the limit of 0.3, so it has to be darkened.
    const Argb onWhite = ZuviBrand::readableOnWhite(0xFFFFFF00);
    EXPECT_LE(ZuviBrand::luminance(onWhite), 0.3);
    // With a background: darkened until contrast 3 is reached.
    const Argb onGrey = ZuviBrand::readableOnWhite(0xFF29C9F2, 0xFFF2F2F7);
    EXPECT_GE(ZuviBrand::contrast(onGrey, 0xFFF2F2F7), 3.0);
    // Shows that the colour really moved, not that it met the ratio from the start.
    EXPECT_LT(lightness(onGrey), lightness(0xFF29C9F2));
    // On the default dark background: brightened until contrast 3, and never
    // past a lightness already at the 0.95 ceiling.
    const Argb lifted = ZuviBrand::readableOnDark(0xFF0B1024);
    // The input equals the default background, so its contrast starts at 1 and it must be lifted.
    EXPECT_GE(ZuviBrand::contrast(lifted, 0xFF0B1024), 3.0);
    EXPECT_LT(lightness(lifted), 0.95);
    // Its lightness is (245 + 243) / 2 / 255 = 0.957, already over the ceiling, so it comes back
    // unchanged.
    EXPECT_EQ(ZuviBrand::readableOnDark(0xFFF5F3F3), 0xFFF5F3F3u);
    const Argb bright = ZuviBrand::readableOnDark(0xFF1A237E);
    EXPECT_GE(ZuviBrand::contrast(bright, 0xFF0B1024), 3.0);
    const Argb onDarkGrey = ZuviBrand::readableOnDark(0xFF0052D9, 0xFF2C2C2E);
    EXPECT_GE(ZuviBrand::contrast(onDarkGrey, 0xFF2C2C2E), 3.0);
}

TEST_F(Brand, DerivedSecondAccentTurnsHueAndDarkens)
{
    // Pure red: hue 0 -> 340, lightness 0.5 * 0.78 = 0.39.
    const Argb derived = ZuviBrand::derive(0xFFFF0000);
    // Channels are whole numbers, so the lightness may be off by up to one step of 255.
    EXPECT_NEAR(lightness(derived), 0.39, 1.0 / 255);
    // Hue 340 lies between magenta and red, which orders the channels red, blue, green.
    EXPECT_GT((derived >> 16) & 0xFF, derived & 0xFF);
    EXPECT_GT(derived & 0xFF, (derived >> 8) & 0xFF);
    // Lightness is clamped to 0.18 ... 0.6.
    EXPECT_NEAR(lightness(ZuviBrand::derive(0xFF0A0000)), 0.18, 1.0 / 255);
}

TEST_F(Brand, PrecedenceUserThenBuildThenSkin)
{
    // With neither a user nor a build colour the skin's own values apply, and iOS keeps its own
    // blue instead of the default accent.
    EXPECT_FALSE(ZuviBrand::isCustom());
    EXPECT_EQ(ZuviBrand::bakedPrimary(), 0xFF29C9F2u);
    EXPECT_EQ(ZuviBrand::secondary(), ZuviColors::primary2());
    EXPECT_EQ(IosUi::primaryFor(false), 0xFF007AFFu);
    ZuviBrand::overrideBuildColorForTesting(QStringLiteral("#00FF00"));
    EXPECT_TRUE(ZuviBrand::bakedIsCustom());
    EXPECT_EQ(ZuviBrand::primary(), 0xFF00FF00u);
    // The build colour stays set, so this shows the user colour covering it. The second accent is
    // now derived from the user colour.
    ZuviBrand::setUserColor(0xFFFF0000);
    EXPECT_EQ(ZuviBrand::primary(), 0xFFFF0000u);
    EXPECT_EQ(ZuviBrand::secondary(), ZuviBrand::derive(0xFFFF0000));
    // The iOS light primary is the brand colour darkened to contrast 3.
    const Argb ios = IosUi::primaryFor(false);
    EXPECT_GE(ZuviBrand::contrast(ios, 0xFFF2F2F7), 3.0);
    // The text colour is picked for the adjusted colour, not for the raw brand colour.
    EXPECT_EQ(IosUi::onPrimaryFor(false), ZuviBrand::onColor(ios));
}

TEST_F(Brand, StoredColourIsReadAtTheNextStart)
{
    {
        // The block ends the first store's life before the file is opened again. The notifier is
        // declared last, so it goes before the preferences it was given.
        auto prefs = openPreferences();
        BrandColorNotifier notifier(*prefs);
        test::await(notifier.set(0xFFFF0000));
        EXPECT_EQ(notifier.state(), std::optional<qint64>(0xFFFF0000));
    }
    // The static user colour would survive the block, and the checks after loading could then pass
    // without the file being read.
    ZuviBrand::setUserColor(std::nullopt);
    auto prefs = openPreferences();
    EXPECT_EQ(prefs->store()->getString(kBrandColorKey), QStringLiteral("FF0000"));
    test::await(loadBrandColorSetting(*prefs));
    EXPECT_EQ(ZuviBrand::userColor(), std::optional<Argb>(0xFFFF0000));
    EXPECT_EQ(ZuviBrand::primary(), 0xFFFF0000u);
}

TEST_F(Brand, ChoosingTheBuildColourRemovesTheStoredKey)
{
    auto prefs = openPreferences();
    BrandColorNotifier notifier(*prefs);
    // Without a build colour the default accent is a user colour like any.
    test::await(notifier.set(0xFF29C9F2));
    EXPECT_EQ(prefs->store()->getString(kBrandColorKey), QStringLiteral("29C9F2"));
    ZuviBrand::overrideBuildColorForTesting(QStringLiteral("29c9f2"));
    // Alpha 0x80 does not matter in the comparison with the build colour. A match erases the key
    // and the user colour, so the build colour applies by itself.
    test::await(notifier.set(0x8029C9F2));
    EXPECT_FALSE(prefs->store()->containsKey(kBrandColorKey));
    EXPECT_EQ(notifier.state(), std::nullopt);
    EXPECT_EQ(ZuviBrand::userColor(), std::nullopt);
}

TEST_F(Brand, ClassicReadsAndWritesNothing)
{
    auto prefs = openPreferences();
    // Written straight to the store, so there is a valid value that classic has to ignore and
    // leave untouched.
    prefs->store()->setString(kBrandColorKey, QStringLiteral("FF0000"));
    ZuviUi::overrideIdForTesting(QStringLiteral("classic"));
    EXPECT_FALSE(brandColorAdjustable());
    test::await(loadBrandColorSetting(*prefs));
    EXPECT_EQ(ZuviBrand::userColor(), std::nullopt);
    EXPECT_FALSE(ZuviBrand::isCustom());
    BrandColorNotifier notifier(*prefs);
    test::await(notifier.set(0xFF00FF00));
    EXPECT_EQ(prefs->store()->getString(kBrandColorKey), QStringLiteral("FF0000"));
    EXPECT_EQ(notifier.state(), std::nullopt);
}

TEST_F(Brand, AStoredValueThatIsNoColourGivesNone)
{
    auto prefs = openPreferences();
    // A colour is set first so that a cleared value can be told from one that was never set.
    ZuviBrand::setUserColor(0xFF00FF00);
    prefs->store()->setString(kBrandColorKey, QStringLiteral("red"));
    test::await(loadBrandColorSetting(*prefs));
    EXPECT_EQ(ZuviBrand::userColor(), std::nullopt);
    // Loading does not delete or rewrite text it cannot parse.
    EXPECT_EQ(prefs->store()->getString(kBrandColorKey), QStringLiteral("red"));
}
