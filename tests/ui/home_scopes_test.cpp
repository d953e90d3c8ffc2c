/*
 * Checks which colours QML items read from the scopes attached above them: the value of the
 * nearest scope that declares one, or else a default. Two tests load the same small tree, one runs
 * a tree template for two kinds of scope, and the last loads the real homes of six skins. Control
 * runs the same way throughout: set the skin, brand colour or brightness, refresh the theme, load
 * the QML, then read colours back from items found by object name. Those settings are shared by
 * the whole process, so the fixture clears the brand colour before and after a test.
 */
#include "ui/flat_theme.h"
#include "ui/home_scopes.h"
#include "ui/skin_slots_fixture.h"
#include "ui/skins/brand/brand_look.h"
#include "ui/theme.h"
#include "ui/zuvi_brand.h"
#include "ui/zuvi_colors.h"
#include "ui/zuvi_ui_skin.h"

#include <QQmlProperty>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

class HomeScopes : public SkinSlotsFixture {
protected:
    // The base fixture comes up first; then the brand colour is cleared, and the refresh follows
    // so that the theme is brought up to date with the cleared colour.
    void SetUp() override
    {
        SkinSlotsFixture::SetUp();
        ZuviBrand::setUserColor(std::nullopt);
        Theme::instance()->refresh();
    }
    // Runs in the reverse order of SetUp: the colour and theme are put back while the base fixture
    // is still up.
    void TearDown() override
    {
        ZuviBrand::setUserColor(std::nullopt);
        Theme::instance()->refresh();
        SkinSlotsFixture::TearDown();
    }

    // Goes through the QML property system, as the properties are declared in QML and have no C++
    // getter. A property that does not exist yields an invalid QColor, which does not equal a
    // valid one.
    QColor read(const char* item, const char* property) const
    {
        return QQmlProperty::read(find(item), QString::fromLatin1(property)).value<QColor>();
    }
};

// Readers bind to the attached properties, as the home cards do.
const QByteArray kTree = R"(
import QtQuick
import Kestivo.Ui
Item {
    property color outerAccent: "#7c5cff"
    component Reader: Item {
        property color accent: HomeAccentScope.accent
        property color secondary: HomeAccentScope.secondary
        property color inkOnAccent: HomeAccentScope.inkOnAccent
        property color background: HomeOnBackgroundScope.color
        property color primary: BrandHomeScope.primary
        property color primaryContainer: BrandHomeScope.primaryContainer
        property color inkOnPrimaryContainer: BrandHomeScope.onPrimaryContainer
    }
    Reader { objectName: "bare" }
    Item {
        id: outer
        objectName: "outer"
        HomeAccentScope.accent: parent.outerAccent
        HomeAccentScope.inkOnAccent: "black"
        HomeOnBackgroundScope.color: "#123456"
        Item {
            Reader { id: moved; objectName: "inside" }
        }
        Item {
            // Only the accent: the others are the defaults, not the outer scope's.
            HomeAccentScope.accent: "#ff0000"
            Loader { sourceComponent: Reader { objectName: "nested" } }
        }
    }
    Item {
        id: other
        objectName: "other"
    }
    function moveOut() { moved.parent = other }
    Item {
        BrandHomeScope.active: true
        Reader { objectName: "brand" }
    }
}
)";

TEST_F(HomeScopes, ReadersTakeTheNearestDeclaredScopeAndFollowItsChangesAndMoves)
{
    ASSERT_NO_FATAL_FAILURE(load(kTree));
    EXPECT_EQ(read("bare", "accent").rgba(), kDefaultHomeAccent);
    EXPECT_EQ(read("bare", "secondary").rgba(), kDefaultHomeAccent);
    EXPECT_EQ(read("bare", "inkOnAccent"), QColor(Qt::white));
    EXPECT_EQ(read("bare", "background"), Theme::instance()->onSurfaceVariant());

    EXPECT_EQ(read("inside", "accent"), QColor(0x7c, 0x5c, 0xff));
    EXPECT_EQ(read("inside", "inkOnAccent"), QColor(Qt::black));
    // The outer scope declares no secondary, and the reader gets the default one instead of a
    // shade of the declared accent.
    EXPECT_EQ(read("inside", "secondary").rgba(), kDefaultHomeAccent);
    EXPECT_EQ(read("inside", "background"), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(read("nested", "accent"), QColor(Qt::red));
    EXPECT_EQ(read("nested", "inkOnAccent"), QColor(Qt::white));
    // Scopes of different types are looked up separately: the inner accent scope hides the outer
    // accent scope, yet the background still comes from the outer item.
    EXPECT_EQ(read("nested", "background"), QColor(0x12, 0x34, 0x56));

    // The scope's colour changes: its readers' bindings read again.
    root->setProperty("outerAccent", QColor(0x10, 0xb9, 0x81));
    EXPECT_EQ(read("inside", "accent"), QColor(0x10, 0xb9, 0x81));
    // The nested scope has its own fixed red, so a change further out must not reach its reader.
    EXPECT_EQ(read("nested", "accent"), QColor(Qt::red));

    // Moved out of the scope: the defaults.
    QMetaObject::invokeMethod(root.get(), "moveOut");
    // Setting `parent` in QML changes the visual parent and leaves the QObject parent alone, so
    // the lookup has to follow the visual tree.
    EXPECT_EQ(read("inside", "accent").rgba(), kDefaultHomeAccent);
    EXPECT_EQ(read("inside", "background"), Theme::instance()->onSurfaceVariant());
}

TEST_F(HomeScopes, TheBrandScopeTintsOnlyWithACustomBrandColour)
{
    ZuviUi::overrideIdForTesting(QStringLiteral("brand"));
    Theme::instance()->refresh();
    // The tree is loaded once. The loop below changes the brand colour and brightness under it, so
    // its checks also show that live bindings follow.
    ASSERT_NO_FATAL_FAILURE(load(kTree));
    // No custom colour: the classic accents, the theme untouched.
    EXPECT_EQ(read("brand", "accent").rgba(), ZuviBrand::primary());
    EXPECT_EQ(read("brand", "secondary").rgba(), ZuviColors::primary2());
    EXPECT_EQ(read("brand", "inkOnAccent"), QColor(Qt::white));
    EXPECT_EQ(read("brand", "primary"), Theme::instance()->primary());
    EXPECT_EQ(read("bare", "primary"), Theme::instance()->primary());

    for (const bool dark : { false, true }) {
        ZuviBrand::setUserColor(0xFF6D28D9);
        Theme::instance()->setDark(dark);
        Theme::instance()->refresh();
        // The accent depends on the brightness, so the expected value is worked out again on each
        // pass.
        const Argb accent = ZuviBrand::accentFor(dark);
        EXPECT_EQ(read("brand", "accent").rgba(), accent);
        EXPECT_EQ(read("brand", "secondary").rgba(), ZuviBrand::secondary());
        EXPECT_EQ(read("brand", "inkOnAccent").rgba(), ZuviBrand::onColor(accent));
        EXPECT_EQ(read("brand", "primary").rgba(), accent);
        // The container is the accent at 28% opacity laid over the surface of the current scheme,
        // so it changes with the brightness twice over: through the accent and through the
        // surface.
        EXPECT_EQ(read("brand", "primaryContainer").rgba(),
                  composite(withAlpha(accent, 0.28), Theme::instance()->scheme().surface));
        EXPECT_EQ(read("brand", "inkOnPrimaryContainer").rgba(), dark ? 0xFFFFFFFFu : accent);
        // Outside the scope the theme stays the skin's.
        EXPECT_EQ(read("bare", "primary"), Theme::instance()->primary());
        // A custom brand colour must not leak into readers that have no scope above them.
        EXPECT_EQ(read("bare", "accent").rgba(), kDefaultHomeAccent);
    }
}

// The title-bar icons and the views on the home background each take one
// colour: the theme's until a scope above declares another.
const QByteArray kSingleColour = R"(
import QtQuick
import Kestivo.Ui
Item {
    property color declared: "#123456"
    Item { objectName: "bare"; property color background: SCOPE.color }
    Item {
        SCOPE.color: parent.declared
        Item { Item { objectName: "below"; property color background: SCOPE.color } }
    }
}
)";

TEST_F(HomeScopes, SingleColourScopesFollowTheThemeUntilOneIsDeclared)
{
    // Pairs a scope's QML name with the Theme getter that its readers fall back to. A pointer to
    // the getter is kept, not a colour, so that each call gives the colour of the current
    // brightness.
    struct Kind {
        const char* scope;
        QColor (Theme::*fallback)() const;
    };
    const auto* theme = Theme::instance();
    for (const Kind kind : { Kind { "ActionIconScope", &Theme::textPrimary },
                             Kind { "HomeOnBackgroundScope", &Theme::onSurfaceVariant } }) {
        SCOPED_TRACE(kind.scope);
        Theme::instance()->setDark(false);
        Theme::instance()->refresh();
        // replace() edits in place, so it works on a copy and the template keeps its placeholder
        // for the next pass. It fills in all three uses of SCOPE.
        ASSERT_NO_FATAL_FAILURE(load(QByteArray(kSingleColour).replace("SCOPE", kind.scope)));
        const QColor light = (theme->*kind.fallback)();
        EXPECT_EQ(read("bare", "background"), light);
        EXPECT_EQ(read("below", "background"), QColor(0x12, 0x34, 0x56));

        // The bindings read again: a new theme for the bare reader, a new
        // declared colour for the one below.
        Theme::instance()->setDark(true);
        Theme::instance()->refresh();
        // If both brightnesses had the same fallback colour, the next check would pass even for a
        // binding that had not been read again.
        ASSERT_NE((theme->*kind.fallback)(), light);
        EXPECT_EQ(read("bare", "background"), (theme->*kind.fallback)());
        EXPECT_EQ(read("below", "background"), QColor(0x12, 0x34, 0x56));
        root->setProperty("declared", QColor(Qt::red));
        EXPECT_EQ(read("below", "background"), QColor(Qt::red));
        EXPECT_EQ(read("bare", "background"), (theme->*kind.fallback)());
        // Drops the tree before the next pass sets the theme back to light and loads the other
        // scope.
        root.reset();
    }
}

struct SkinHome {
    const char* skin;
    const char* module;
    const char* element;
    // skinPrimary expects the theme's primary pair and brandTint the brand's accent and ink; none
    // means no scope is declared, so readers get the defaults.
    enum { skinPrimary, brandTint, none } scope;
};

// Every home places its modules inside the scope its skin declares, so the
// node selector, mode, usage and banner cards take the skin's colours.
TEST_F(HomeScopes, EveryHomeHandsItsModulesTheScopeOfItsSkin)
{
    const SkinHome homes[] = {
        { "ios", "Kestivo.Skins.Ios", "IosHome", SkinHome::skinPrimary },
        { "plain", "Kestivo.Skins.Plain", "PlainHome", SkinHome::skinPrimary },
        { "aurora", "Kestivo.Skins.Aurora", "AuroraHome", SkinHome::skinPrimary },
        { "orb", "Kestivo.Skins.Orb", "OrbHome", SkinHome::brandTint },
        { "brand", "Kestivo.Skins.Brand", "BrandHome", SkinHome::brandTint },
        { "classic", "Kestivo.Skins.Classic", "ClassicHome", SkinHome::none },
    };
    for (const auto& home : homes) {
        // Six skins with two colour settings make twelve pairs. The test below drops the custom
        // colour for ios, aurora and classic, which leaves nine loads.
        for (const std::optional<Argb> brand : { std::optional<Argb>(), std::optional<Argb>(0xFF10B981) }) {
            // A custom colour changes what the brand-tinted homes declare;
            // one skin with a palette shows the others keep their primary.
            if (brand && home.scope != SkinHome::brandTint && std::string(home.skin) != "plain")
                continue;
            SCOPED_TRACE(std::string(home.skin) + (brand ? " custom" : " default"));
            ZuviUi::overrideIdForTesting(QString::fromLatin1(home.skin));
            ZuviBrand::setUserColor(brand);
            Theme::instance()->refresh();
            // The skin, colour and theme are set before loading, so the home is built under them.
            ASSERT_NO_FATAL_FAILURE(loadHome(home.module, home.element));
            const auto* theme = Theme::instance();
            // These starting values are what a skin marked none must show; the branches below
            // replace them for the others.
            QColor accent = QColor::fromRgba(kDefaultHomeAccent), onAccent = Qt::white;
            if (home.scope == SkinHome::skinPrimary) {
                accent = theme->primary();
                onAccent = theme->onPrimary();
            } else if (home.scope == SkinHome::brandTint) {
                // The expected accent is the one for light mode, as this test does not switch to
                // dark. Without a custom colour the brand's plain primary is used, with white ink.
                accent = QColor::fromRgba(brand ? ZuviBrand::accentFor(false) : ZuviBrand::primary());
                onAccent = brand ? QColor::fromRgba(ZuviBrand::onColor(accent.rgba())) : QColor(Qt::white);
            }
            EXPECT_EQ(read("slot-node", "accent"), accent);
            EXPECT_EQ(read("slot-node", "inkOnAccent"), onAccent);
            // Only the brand home puts its top views on a coloured field.
            const QColor onBackground = std::string(home.skin) == "brand"
                ? QColor::fromRgba(withAlpha(brandOnField(false), 0.9))
                : theme->onSurfaceVariant();
            EXPECT_NE(find("slot-banner"), nullptr);
            // Compared as 32-bit values: 0.9 of 255 is 229.5, so the expected alpha was already
            // rounded to eight bits, while a QColor holds finer channels.
            EXPECT_EQ(read("slot-banner", "background").rgba(), onBackground.rgba());
            root.reset();
        }
    }
}

} // namespace
} // namespace kestivo::test
