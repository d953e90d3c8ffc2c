#include "support/accessible_tree.h"
#include "ui/login_slots.h"
#include "ui/mobile_nav_base.h"
#include "ui/router.h"
#include "ui/skin_slots_fixture.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

// Every skin's pages, as a screen reader finds their parts.
struct SkinParts {
    const char* skin;
    const char* module;
    const char* login;
    /// Null where the home's connect control comes from the home page.
    const char* home;
    /// The text the connect control shows.
    const char* connectLabel;
    /// The bottom bar (the classic one is the kit's).
    const char* nav;
};

constexpr SkinParts kSkins[] = {
    { "classic", "Kestivo.Skins.Classic", "ClassicLogin", nullptr, nullptr, "MobileNavigationBar" },
    { "plain", "Kestivo.Skins.Plain", "PlainLogin", "PlainHome", "plain-connect-text", "PlainNavBar" },
    { "orb", "Kestivo.Skins.Orb", "OrbLogin", "OrbHome", "orb-label", "OrbNavBar" },
    { "aurora", "Kestivo.Skins.Aurora", "AuroraLogin", "AuroraHome", "ring-label", "AuroraNavBar" },
    { "brand", "Kestivo.Skins.Brand", "BrandLogin", "BrandHome", "brand-button-label", "BrandNavBar" },
    { "ios", "Kestivo.Skins.Ios", "IosLogin", nullptr, nullptr, "IosTabBar" },
};

class SkinAccessibility : public SkinSlotsFixture {
protected:
    void use(const SkinParts& skin)
    {
        ZuviUi::overrideIdForTesting(QString::fromLatin1(skin.skin));
        Theme::instance()->refresh();
    }
    QAccessibleInterface* only(QAccessible::Role role, const QString& name) const
    {
        return accessible::only(*window, role, name);
    }

    accessible::Active active;
};

// The sign-in form is found by its field names and its button's label; the
// password field keeps its name while it hides what is typed, and the
// button's press action signs in only when a tap would.
TEST_F(SkinAccessibility, SignInPagesNameTheirFieldsAndTheirButtonPressesLikeATap)
{
    for (const auto& skin : kSkins) {
        SCOPED_TRACE(skin.skin);
        use(skin);
        ASSERT_NO_FATAL_FAILURE(loadLogin(skin.module, skin.login));
        EXPECT_EQ(accessible::unnamedControls(*window), QStringList());

        auto* email = only(QAccessible::EditableText, QStringLiteral("Email"));
        ASSERT_NE(email, nullptr);
        EXPECT_FALSE(email->state().passwordEdit);
        auto* password = only(QAccessible::EditableText, QStringLiteral("Password"));
        ASSERT_NE(password, nullptr);
        EXPECT_TRUE(password->state().passwordEdit);

        LoginAction* action = loginAction();
        ASSERT_NE(action, nullptr);
        int presses = 0;
        QObject::connect(action, &LoginAction::pressed, [&] { ++presses; });
        auto* button = only(QAccessible::Button, QStringLiteral("Login"));
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(accessible::act(button));
        settle(50);
        EXPECT_EQ(presses, 1);

        action->setProperty("loading", true);
        settle(50);
        accessible::act(only(QAccessible::Button, QStringLiteral("Login")));
        action->setProperty("loading", false);
        action->setProperty("pressable", false);
        settle(50);
        accessible::act(only(QAccessible::Button, QStringLiteral("Login")));
        settle(50);
        EXPECT_EQ(presses, 1) << "neither loading nor unpressable takes a press";
        root.reset();
    }
}

// Each tab of a bottom bar is a page tab named by its label; only the
// current one is selected, and pressing another reports it as a tap does.
TEST_F(SkinAccessibility, BottomBarsOfferTheirTabsWithTheCurrentOneSelected)
{
    for (const auto& skin : kSkins) {
        SCOPED_TRACE(skin.skin);
        use(skin);
        ASSERT_NO_FATAL_FAILURE(loadNav(skin.module, skin.nav));
        nav->setProperty("currentIndex", 1);
        settle(100);
        EXPECT_EQ(accessible::unnamedControls(*window), QStringList());

        int reported = -1;
        QObject::connect(qobject_cast<MobileNavBase*>(nav), &MobileNavBase::selected, [&](int tab) { reported = tab; });
        for (int i = 0; i < navItems->rowCount(); ++i) {
            const QString label = navItems->data(navItems->index(i), NavItemsModel::LabelRole).toString();
            SCOPED_TRACE(label.toStdString());
            auto* tab = only(QAccessible::PageTab, label);
            ASSERT_NE(tab, nullptr);
            EXPECT_EQ(tab->state().selected, i == 1);
            EXPECT_EQ(tab->state().checked, i == 1);
        }
        EXPECT_TRUE(accessible::act(
            only(QAccessible::PageTab, navItems->data(navItems->index(2), NavItemsModel::LabelRole).toString())));
        EXPECT_EQ(reported, 2);
        root.reset();
    }
}

// The drawn connect controls are buttons named by the state they show; the
// press action connects once the control is ready, and not before.
TEST_F(SkinAccessibility, DrawnConnectControlsAreButtonsNamedByTheirLabel)
{
    for (const auto& skin : kSkins) {
        if (!skin.home)
            continue;
        SCOPED_TRACE(skin.skin);
        use(skin);
        ASSERT_NO_FATAL_FAILURE(loadHome(skin.module, skin.home));
        toggle->set({ false, false, false });
        settle(100);
        EXPECT_EQ(accessible::unnamedControls(*window), QStringList());
        const QString label = textOf(skin.connectLabel);
        auto* control = only(QAccessible::Button, label);
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(accessible::act(control));
        EXPECT_EQ(toggle->taps, 1);

        // Not ready: the spinner stands for the label and a press does nothing.
        toggle->set({ false, true, false });
        settle(100);
        accessible::act(only(QAccessible::Button, label));
        EXPECT_EQ(toggle->taps, 1);
        root.reset();
    }
}

// The iOS home's VPN switch is a named check box with the connection's
// state; the row around it and the speed rows are list items, the speeds
// read as their descriptions.
TEST_F(SkinAccessibility, IosVpnSwitchIsANamedCheckBoxInsideItsRow)
{
    ASSERT_NO_FATAL_FAILURE(loadHome("Kestivo.Skins.Ios", "IosHome"));
    EXPECT_TRUE(accessible::nodes(*window, QAccessible::CheckBox, QStringLiteral("VPN")).isEmpty())
        << "only a spinner while the control cannot be used";
    accessible::act(only(QAccessible::ListItem, QStringLiteral("VPN")));
    EXPECT_EQ(toggle->taps, 0);

    toggle->set({ false, false, false });
    settle(100);
    EXPECT_EQ(accessible::unnamedControls(*window), QStringList());
    auto* vpn = only(QAccessible::CheckBox, QStringLiteral("VPN"));
    ASSERT_NE(vpn, nullptr);
    EXPECT_FALSE(vpn->state().checked);
    EXPECT_TRUE(accessible::act(vpn, QAccessibleActionInterface::toggleAction()));
    EXPECT_TRUE(accessible::act(only(QAccessible::ListItem, QStringLiteral("VPN"))));
    EXPECT_EQ(toggle->taps, 2);

    toggle->set({ true, false, false });
    setRunTime(3723000);
    addTraffic(2048, 3 * 1024 * 1024);
    settle();
    vpn = only(QAccessible::CheckBox, QStringLiteral("VPN"));
    ASSERT_NE(vpn, nullptr);
    EXPECT_TRUE(vpn->state().checked);
    auto* upload = only(QAccessible::ListItem, QStringLiteral("Upload"));
    ASSERT_NE(upload, nullptr);
    EXPECT_EQ(upload->text(QAccessible::Description), find("ios-upload-row")->property("additionalInfo").toString());
    EXPECT_EQ(upload->text(QAccessible::Description), QStringLiteral("2 KB/s"));
}

} // namespace
} // namespace kestivo::test
