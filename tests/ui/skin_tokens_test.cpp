/*
 * Checks the colour, radius, shadow and icon values that ZuviUi, ZuviColors and the zuvi helper
 * functions give under different skins in light and dark mode. Tests pick a skin by id or put a
 * FlatTestSkin object in its place, then compare the results with fixed numbers. The overrides and
 * the dark flag are process-wide, so the fixture clears them after each test and the next one
 * starts light and without an override.
 */
#include "ui/theme.h"
#include "ui/zuvi_colors.h"
#include "ui/zuvi_skins.h"

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

/// A flat skin with a palette whose radii all differ.
class FlatTestSkin : public ZuviUiSkin {
public:
    QString id() const override { return QStringLiteral("flat-test"); }
    Argb accent(bool) const override { return 0xFF112233; }
    Argb homeBackground(bool) const override { return 0xFF000000; }
    const ZuviPalette* palette(bool dark) const override { return dark ? &m_dark : &m_light; }

    ZuviPalette m_light = make(false);
    ZuviPalette m_dark = make(true);

private:
    // Each colour role gets its own value, so a lookup of the wrong role shows up in a comparison.
    // Only bgTop and primary depend on dark; the tests read these to see that the dark palette is
    // in use.
    static ZuviPalette make(bool dark)
    {
        ZuviPalette p;
        p.bgTop = dark ? 0xFF000001 : 0xFFFFFFF1;
        p.surfaceAlt = 0xFF0000A2;
        p.border = 0xFF0000B3;
        p.primary = dark ? 0xFF0A84FF : 0xFF007AFF;
        p.primary2 = 0xFF0000C4;
        p.textPrimary = 0xFF0000D5;
        p.success = 0xFF0000E6;
        p.warning = 0xFF0000F7;
        p.danger = 0xFF000108;
        p.radiusCard = 20;
        p.radiusField = 11;
        p.radiusChip = 7;
        p.radiusButton = 12;
        p.cardOutline = 0x00000000;
        return p;
    }
};

class SkinTokens : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The overrides are dropped before the dark flag is set, as a skin can force the flag:
        // under aurora it reads dark even after setDark(false).
        ZuviUi::overrideSkinForTesting(nullptr);
        ZuviUi::overrideIdForTesting(std::nullopt);
        ZuviColors::setDark(false);
    }
};

} // namespace

TEST_F(SkinTokens, SelectionNormalisesTheIdAndFallsBackToClassic)
{
    // Outer spaces and case do not matter, so an upper-case IOS with blanks around it selects ios;
    // an id that names no skin, such as material, gives classic.
    const struct {
        const char* id;
        const char* expected;
    } cases[] = {
        { "  IOS ", "ios" },  { "aurora", "aurora" }, { "Plain", "plain" },      { "orb", "orb" },
        { "brand", "brand" }, { "", "classic" },      { "material", "classic" },
    };
    for (const auto& c : cases) {
        ZuviUi::overrideIdForTesting(QString::fromUtf8(c.id));
        EXPECT_EQ(ZuviUi::byId().id(), QString::fromUtf8(c.expected)) << c.id;
    }
}

TEST_F(SkinTokens, OnlyAuroraIsDarkOnlyAndForcesTheDarkFlag)
{
    for (const char* id : { "classic", "orb", "brand", "plain", "ios" }) {
        ZuviUi::overrideIdForTesting(QString::fromLatin1(id));
        EXPECT_FALSE(ZuviUi::byId().darkOnly()) << id;
    }
    ZuviUi::overrideIdForTesting(QStringLiteral("aurora"));
    EXPECT_TRUE(ZuviUi::byId().darkOnly());
    Theme::instance()->setDark(false);
    // Set through Theme but read through ZuviColors: the skin's darkOnly wins over the requested
    // light mode.
    EXPECT_TRUE(ZuviColors::dark());
}

TEST_F(SkinTokens, SmallOperationsPerSkin)
{
    ZuviUi::overrideIdForTesting(QStringLiteral("classic"));
    const auto& classic = ZuviUi::byId();
    EXPECT_FALSE(classic.homeOverlayStyle(false).has_value());
    // In light mode classic ignores the colour passed in and returns its own; in dark mode it
    // hands the passed colour back.
    EXPECT_EQ(classic.shellBackground(false, 0xFF123456), 0xFFFAFBFDu);
    EXPECT_EQ(classic.shellBackground(true, 0xFF123456), 0xFF123456u);
    EXPECT_EQ(classic.homeBackground(true), 0xFF0B1120u);
    EXPECT_TRUE(classic.component(SkinSlot::mobileNav).isValid());

    ZuviUi::overrideIdForTesting(QStringLiteral("orb"));
    EXPECT_EQ(ZuviUi::byId().homeBackground(true), 0xFF1C2347u);
    EXPECT_EQ(ZuviUi::byId().shellBackground(false, 0), 0xFFFFFFFFu);
    EXPECT_EQ(ZuviUi::byId().homeOverlayStyle(true), ZuviUiSkin::transparentStatusBar(true));

    ZuviUi::overrideIdForTesting(QStringLiteral("aurora"));
    // Asked for the light style, aurora still answers with the dark one.
    EXPECT_EQ(ZuviUi::byId().homeOverlayStyle(false), ZuviUiSkin::transparentStatusBar(true));
    EXPECT_EQ(AuroraUi::primaryFor(), 0xFF34D3B5u);
    EXPECT_EQ(AuroraUi::onPrimaryFor(), 0xFF04211Cu);
    EXPECT_EQ(IosUi::primaryFor(true), 0xFF0A84FFu);
    EXPECT_EQ(PlainUi::primaryFor(false), 0xFF0052D9u);
}

TEST_F(SkinTokens, ClassicTokensFollowTheDarkFlagOnly)
{
    ZuviUi::overrideIdForTesting(QStringLiteral("classic"));
    EXPECT_EQ(ZuviColors::bgTop(), 0xFFF4F7FEu);
    EXPECT_FALSE(ZuviColors::flat());
    EXPECT_EQ(zuviTone(0xFF29C9F2), 0xFF29C9F2u);
    EXPECT_EQ(ZuviColors::cardOutline(), ZuviColors::border());
    EXPECT_EQ(ZuviRadius::card(), 16);
    EXPECT_EQ(ZuviRadius::button(), 14);
    // Copied before the switch so the dark values can be compared with them: the primary pair
    // stays the same while bgTop goes from 0xFFF4F7FE to 0xFF0B1120.
    const Argb lightPrimary = ZuviColors::primary(), lightOn = ZuviColors::onPrimary();
    ZuviColors::setDark(true);
    EXPECT_EQ(ZuviColors::bgTop(), 0xFF0B1120u);
    EXPECT_EQ(ZuviColors::surface(), 0xFF121A2Bu);
    EXPECT_EQ(ZuviColors::textDim(), 0xFF5C6675u);
    EXPECT_EQ(ZuviColors::primary(), lightPrimary);
    EXPECT_EQ(ZuviColors::onPrimary(), lightOn);
    EXPECT_EQ(zuviR(16), 16);
    EXPECT_EQ(zuviShadow(QList<int> { 1, 2 }), (QList<int> { 1, 2 }));
}

TEST_F(SkinTokens, ToneTranslatesClassicValuesUnderAFlatSkin)
{
    // Static because the override keeps a pointer until TearDown clears it; a plain local would be
    // destroyed at the end of the test body, before that.
    static const FlatTestSkin skin;
    ZuviUi::overrideSkinForTesting(&skin);
    ASSERT_TRUE(ZuviColors::flat());
    // Several classic shades fold onto one palette role: 0xFF1976D2, 0xFF29C9F2 and 0xFF42A5F5 all
    // become the light primary 0xFF007AFF.
    const struct {
        Argb classic;
        Argb expected;
    } cases[] = {
        { 0xFF1976D2, 0xFF007AFF },
        { 0xFF29C9F2, 0xFF007AFF },
        { 0xFF42A5F5, 0xFF007AFF },
        { 0xFF7C5CFF, 0xFF0000C4 },
        { 0xFF1A2138, 0xFF0000D5 },
        { 0xFF1B2140, 0xFF0000D5 },
        { 0xFF4CAF50, 0xFF0000E6 },
        { 0xFFFF9800, 0xFF0000F7 },
        { 0xFFD32F2F, 0xFF000108 },
        { 0xFFE53935, 0xFF000108 },
        { 0xFFE0E5EC, 0xFF0000B3 },
        { 0xFFE1E8F4, 0xFF0000B3 },
        { 0xFFF3F6FC, 0xFF0000A2 },
        { 0xFFF5F5F5, 0xFF0000A2 },
        { 0xFFF5F7FA, 0xFF0000A2 },
        { 0xFFF4F7FE, 0xFFFFFFF1 },
        { 0xFFFAFBFD, 0xFFFFFFF1 },
        // The match includes alpha; other colours pass unchanged.
        { 0x8029C9F2, 0x8029C9F2 },
        { 0xFF123456, 0xFF123456 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(zuviTone(c.classic), c.expected) << std::hex << c.classic;
    ZuviColors::setDark(true);
    EXPECT_EQ(zuviTone(0xFF29C9F2), 0xFF0A84FFu);
    EXPECT_EQ(zuviTone(0xFFF4F7FE), 0xFF000001u);
    // A transparent outline counts as present.
    EXPECT_EQ(ZuviColors::cardOutline(), 0x00000000u);
    // The palette's transparent outline replaces the passed colour instead of falling back to it.
    EXPECT_EQ(zuviOutline(0xFF123456), 0x00000000u);
    EXPECT_EQ(zuviElev(6), 0);
    EXPECT_TRUE(zuviShadow(QList<int> { 1, 2 }).isEmpty());
}

TEST_F(SkinTokens, RadiusSnapsToThePaletteUnderAFlatSkin)
{
    static const FlatTestSkin skin;
    ZuviUi::overrideSkinForTesting(&skin);
    // The values sit on both sides of each step: 16 gives radiusCard 20 but 15.9 gives
    // radiusButton 12, 8 gives 12 but 7.9 gives radiusChip 7, and 6 still gives 7 while 5 passes
    // unchanged.
    const struct {
        double classic;
        double expected;
    } cases[] = { { 22, 20 }, { 16, 20 }, { 15.9, 12 }, { 8, 12 }, { 7.9, 7 }, { 6, 7 }, { 5, 5 }, { 0, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ(zuviR(c.classic), c.expected) << c.classic;
    EXPECT_EQ(ZuviRadius::field(), 11);
}

TEST_F(SkinTokens, ThemeSignalsAChangeOfTheDarkFlagOnce)
{
    ZuviUi::overrideIdForTesting(QStringLiteral("classic"));
    auto* theme = Theme::instance();
    int changes = 0;
    const auto connection = QObject::connect(theme, &Theme::changed, [&] { ++changes; });
    // The flag has to be light at this point for the first call to be a real change; the repeat
    // leaves it as it is and must not signal.
    theme->setDark(true);
    theme->setDark(true);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(theme->bgTop(), QColor::fromRgba(0xFF0B1120));
    theme->setDark(false);
    EXPECT_EQ(theme->bgTop(), QColor::fromRgba(0xFFF4F7FE));
    EXPECT_EQ(changes, 2);
    // The theme outlives this test and the lambda refers to the local changes, so the connection
    // must not stay.
    QObject::disconnect(connection);
}

TEST_F(SkinTokens, IconsPassUnchangedWithoutAKit)
{
    for (const char* id : { "classic", "orb", "brand" }) {
        ZuviUi::overrideIdForTesting(QString::fromLatin1(id));
        EXPECT_EQ(zuviIcon(QStringLiteral("info_outline")), QStringLiteral("info_outline"));
    }
}
