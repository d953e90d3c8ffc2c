/*
 * Checks which colours pop-ups draw with when a user or build colour is set. One test loads a
 * small pop-up scope in QML and compares it with ZuviBrand and Theme over a table of skins and
 * colours; the other opens message dialogs through DialogService and looks at the confirm button.
 * The colours, skin id, language and dark flag are shared by the whole process, so they are set
 * before a page is loaded and put back around each test.
 */
#include "l10n/app_localizations.h"
#include "l10n/localization.h"
#include "ui/dialog_service.h"
#include "ui/home_scopes.h"
#include "ui/skin_slots_fixture.h"
#include "ui/theme.h"
#include "ui/zuvi_brand.h"
#include "ui/zuvi_ui_skin.h"

#include <QQmlProperty>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

class SkinPopupScope : public SkinSlotsFixture {
protected:
    void SetUp() override
    {
        SkinSlotsFixture::SetUp();
        // Runs after the base SetUp, which selects ios and light mode; it clears both sources of a
        // custom colour and leaves the skin as it is.
        reset();
    }
    void TearDown() override
    {
        DialogService::instance()->closeAll();
        // The page is destroyed before the colours and language change, so none of its bindings
        // react to the reset.
        root.reset();
        reset();
        Localization::instance().applyLanguageSetting(QStringLiteral("en"));
        SkinSlotsFixture::TearDown();
    }
    static void reset()
    {
        ZuviBrand::setUserColor(std::nullopt);
        ZuviBrand::overrideBuildColorForTesting(std::nullopt);
        Theme::instance()->setDark(false);
        // Refreshed last, so the theme takes up the cleared colours; setDark alone signals nothing
        // when the flag is already light.
        Theme::instance()->refresh();
    }
    QColor color(const char* item, const char* property) const
    {
        return QQmlProperty::read(find(item), QString::fromLatin1(property)).value<QColor>();
    }
};

// A pop-up's root declares the scope; its accent pieces read it as the
// dialogs and sheets over the home do.
const QByteArray kPopup = R"(
import QtQuick
import Kestivo.Ui
Item {
    Item {
        objectName: "popup"
        BrandHomeScope.popup: true
        property color primary: BrandHomeScope.primary
        property bool tinted: BrandHomeScope.tinted
        property color accent: HomeAccentScope.accent
        Button { objectName: "button"; text: "OK" }
    }
}
)";

TEST_F(SkinPopupScope, PopupsTakeTheBrandTintOnlyUnderASkinOtherThanClassicWithACustomColour)
{
    // Classic stays untinted with either source of colour, and ios and brand without one. One
    // source is enough elsewhere: ios with the user colour 0xFF6D28D9 and ios with the build
    // colour #E11D48 both expect a tint.
    struct Case {
        const char* skin;
        std::optional<Argb> user;
        std::optional<const char*> build;
        bool tinted;
    } const cases[] = {
        { "classic", 0xFF6D28D9, std::nullopt, false }, { "classic", std::nullopt, "#6D28D9", false },
        { "ios", std::nullopt, std::nullopt, false },   { "brand", std::nullopt, std::nullopt, false },
        { "ios", 0xFF6D28D9, std::nullopt, true },      { "ios", std::nullopt, "#E11D48", true },
        { "orb", 0xFF10B981, std::nullopt, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.skin) + (c.user ? " user colour" : "") + (c.build ? " build colour" : ""));
        ZuviUi::overrideIdForTesting(QString::fromLatin1(c.skin));
        ZuviBrand::setUserColor(c.user);
        ZuviBrand::overrideBuildColorForTesting(c.build ? std::optional<QString>(QString::fromLatin1(*c.build))
                                                        : std::nullopt);
        Theme::instance()->refresh();
        ASSERT_NO_FATAL_FAILURE(load(kPopup));
        EXPECT_EQ(skinPopupTinted(), c.tinted);
        EXPECT_EQ(find("popup")->property("tinted").toBool(), c.tinted);
        if (c.tinted) {
            // false asks for the light accent, matching the light mode that reset left.
            const Argb accent = ZuviBrand::accentFor(false);
            EXPECT_EQ(color("popup", "primary").rgba(), accent);
            EXPECT_EQ(color("popup", "accent").rgba(), accent);
            EXPECT_EQ(color("button", "fillColor").rgba(), accent);
            EXPECT_EQ(color("button", "inkColor").rgba(), ZuviBrand::onColor(accent));
        } else {
            // Nothing changes: the theme's colours, and no accent scope.
            EXPECT_EQ(color("popup", "primary"), Theme::instance()->primary());
            EXPECT_EQ(color("popup", "accent").rgba(), kDefaultHomeAccent);
            EXPECT_EQ(color("button", "fillColor"), Theme::instance()->primary());
            EXPECT_EQ(color("button", "inkColor"), Theme::instance()->onPrimary());
        }
        // The page goes before the next row switches skin and colours, so its bindings never see a
        // half-set state.
        root.reset();
    }
}

const QByteArray kOverHome = R"(
import QtQuick
import Kestivo.Ui
OverlayHost {
    Rectangle { anchors.fill: parent; color: Theme.shellBackground }
}
)";

// The token-expired dialog, as the home opens it: over the home it wears the
// brand tint, the same dialog opened elsewhere keeps the theme's colours.
TEST_F(SkinPopupScope, ADialogOverTheHomeWearsTheTintAndOthersDoNot)
{
    Localization::instance().applyLanguageSetting(QStringLiteral("zh_CN"));
    // The skin is still ios from the base SetUp, so a custom colour is all the tint needs.
    ZuviBrand::setUserColor(0xFFE11D48);
    Theme::instance()->refresh();
    ASSERT_NO_FATAL_FAILURE(load(kOverHome));
    resizeTo(390, 520);
    const auto& texts = appLocalizations();
    const QString title = texts.text(QStringLiteral("xboardTokenExpiredTitle"));
    const QString content = texts.text(QStringLiteral("xboardTokenExpiredContent"));
    const QString action = texts.text(QStringLiteral("xboardRelogin"));

    for (const bool overHome : { false, true }) {
        SCOPED_TRACE(overHome ? "over the home" : "elsewhere");
        auto shown = DialogService::instance()->showMessage(title, content, action, /*cancelable=*/false,
                                                            { .overHome = overHome });
        settle(300);
        ASSERT_TRUE(find("message-confirm"));
        const QColor expected = overHome ? QColor::fromRgba(ZuviBrand::accentFor(false)) : Theme::instance()->primary();
        EXPECT_EQ(color("message-confirm", "inkColor"), expected);
        // Only the last pass grabs: grabBoth ends in dark mode, which would spoil the light accent
        // comparison of a later pass.
        if (overHome)
            grabBoth(QStringLiteral("skin_popup_token_expired-custom"));
        // Closed before the next pass, otherwise find could return the old dialog's button, which
        // has the same name.
        DialogService::instance()->closeAll();
        settle(150);
    }

    // No custom colour: the shipped skin's own colours.
    ZuviBrand::setUserColor(std::nullopt);
    // Light mode again, since grabBoth left the theme dark.
    Theme::instance()->setDark(false);
    Theme::instance()->refresh();
    auto shown
        = DialogService::instance()->showMessage(title, content, action, /*cancelable=*/false, { .overHome = true });
    settle(300);
    EXPECT_EQ(color("message-confirm", "inkColor"), Theme::instance()->primary());
    grabBoth(QStringLiteral("skin_popup_token_expired-default"));
}

} // namespace
} // namespace kestivo::test
