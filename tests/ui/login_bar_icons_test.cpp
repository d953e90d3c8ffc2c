/*
 * Loads the sign-in page of each skin and compares the colours of its support and language buttons
 * with those the theme or the brand gives. Skin id, brand colour and dark flag are global, so each
 * round sets all three, refreshes the theme and only then loads the page. The loaded page is
 * dropped at the end of the round, before the next skin is chosen.
 */
#include "ui/skin_slots_fixture.h"
#include "ui/skins/brand/brand_look.h"
#include "ui/theme.h"
#include "ui/zuvi_brand.h"
#include "ui/zuvi_ui_skin.h"

#include <QQmlProperty>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

class LoginBarIcons : public SkinSlotsFixture {
protected:
    void TearDown() override
    {
        // A user colour left set would tint the pages of later tests.
        ZuviBrand::setUserColor(std::nullopt);
        SkinSlotsFixture::TearDown();
    }

    QColor colorOf(const char* name) const
    {
        return QQmlProperty::read(find(name), QStringLiteral("color")).value<QColor>();
    }
};

struct LoginPage {
    const char* skin;
    const char* module;
    const char* element;
};

// The support button the sign-in page hands over takes the icon colour of
// the skin's title bar; on the iOS bar and the brand field the language
// button does too.
TEST_F(LoginBarIcons, TheSupportIconTakesTheColourOfEachSkinsTitleBar)
{
    const LoginPage pages[] = {
        { "ios", "Kestivo.Skins.Ios", "IosLogin" },
        { "plain", "Kestivo.Skins.Plain", "PlainLogin" },
        { "orb", "Kestivo.Skins.Orb", "OrbLogin" },
        { "aurora", "Kestivo.Skins.Aurora", "AuroraLogin" },
        { "classic", "Kestivo.Skins.Classic", "ClassicLogin" },
        { "brand", "Kestivo.Skins.Brand", "BrandLogin" },
    };
    for (const auto& page : pages) {
        // Six skins in light and dark make twelve rounds, and the pale colour adds one more, for
        // the brand skin in light mode.
        for (const std::optional<Argb> brand : { std::optional<Argb>(), std::optional<Argb>(0xFFFFF3B0) }) {
            for (const bool dark : { false, true }) {
                // A pale brand colour changes only the ink on the brand field.
                if (brand && (dark || std::string(page.skin) != "brand"))
                    continue;
                SCOPED_TRACE(std::string(page.skin) + (dark ? " dark" : " light") + (brand ? " pale brand" : ""));
                ZuviUi::overrideIdForTesting(QString::fromLatin1(page.skin));
                // Without a brand colour this passes nullopt, which clears the one an earlier
                // round may have set.
                ZuviBrand::setUserColor(brand);
                Theme::instance()->setDark(dark);
                Theme::instance()->refresh();
                ASSERT_NO_FATAL_FAILURE(loadLogin(page.module, page.element));
                const auto* theme = Theme::instance();
                const std::string skin = page.skin;
                // These two hold for the skins that are not named below; the iOS and brand skins
                // replace both.
                QColor support = theme->textSecondary();
                QColor language = theme->textPrimary();
                if (skin == "ios")
                    support = language = theme->primary();
                if (skin == "brand")
                    support = language = BrandLook::onField(theme->dark());
                EXPECT_EQ(colorOf("slot-support"), support);
                EXPECT_EQ(colorOf("slot-language"), language);
                root.reset();
            }
        }
    }
}

} // namespace
} // namespace kestivo::test
