/*
 * Pins the colours the home page works out from its accent, theme and skin, and checks the cards
 * that use them. The first two tests call the functions directly; the last loads three cards,
 * reads their accent back and taps them.
 */
#include "support/quick_harness.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"
#include "views/home/home_style.h"
#include "views/views_state_fixture.h"

#include <QQmlProperty>

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

TEST(HomeStyle, DefaultAccentUsesReadyMadeColoursAndOthersAreComputed)
{
    const QColor accent = QColor::fromRgba(kDefaultHomeAccent);
    const QColor other(0x7c, 0x5c, 0xff);
    // The default accent has a tint of its own, which is not computed.
    EXPECT_EQ(homeTint(accent).rgba(), 0xFFEAF6FDu);
    // 10 % of the way from white towards the colour.
    EXPECT_EQ(homeTint(other), QColor(0xf2, 0xef, 0xff));
    EXPECT_EQ(homeModuleGradient(true, false, accent, Qt::black)[0].rgba(), 0x2629C9F2u);
    // The first argument is dark, the second a flat skin.
    const auto dark = homeModuleGradient(true, false, other, Qt::black);
    // 38 is 0x26, the same alpha as in the default accent's colour above.
    EXPECT_EQ(dark[0].alpha(), 38);
    EXPECT_EQ(dark[0].rgb(), other.rgb());
    EXPECT_EQ(dark[1].rgba(), 0x14FFFFFFu);
    const auto light = homeModuleGradient(false, false, other, Qt::black);
    EXPECT_EQ(light[0], QColor(Qt::white));
    EXPECT_EQ(light[1], homeTint(other));
    // A flat skin fills plainly with its surface.
    const QColor surface(0x11, 0x22, 0x33);
    EXPECT_EQ(homeModuleGradient(true, true, other, surface)[1], surface);
    EXPECT_EQ(homeSpeedGradient(false, true, surface)[0], surface);
    EXPECT_EQ(homeSpeedGradient(true, false, surface)[1].rgba(), 0x337C5CFFu);
    EXPECT_EQ(homeBgGradient(false)[2].rgba(), 0xFFE7EDF9u);
    EXPECT_EQ(homeOnCard(false, false, surface).rgba(), 0xFF2A2550u);
    EXPECT_EQ(homeOnCard(true, true, surface), surface);
}

TEST(HomeStyle, PickerIconsAreRecognisedAfterTheSkinsMapping)
{
    ZuviUi::overrideIdForTesting(QStringLiteral("ios"));
    EXPECT_TRUE(homeOpensPicker(QStringLiteral("arrow_downward")));
    EXPECT_TRUE(homeOpensPicker(QStringLiteral("chevron_right")));
    EXPECT_FALSE(homeOpensPicker(QStringLiteral("refresh")));
    ZuviUi::overrideIdForTesting(QStringLiteral("classic"));
    EXPECT_TRUE(homeOpensPicker(QStringLiteral("arrow_upward")));
    EXPECT_FALSE(homeOpensPicker(QStringLiteral("expand_more")));
    // There is no fixture here to lift the override, and it would carry over to later tests.
    ZuviUi::overrideIdForTesting(std::nullopt);
}

class HomeCards : public ViewsStateFixture { };

// The middle card sits in a scope with its own accent and is loading; the first is outside it and
// keeps the default. Both add to the root's taps.
const QByteArray kCards = "Rectangle { color: Theme.shellBackground\n"
                          "  property int taps: 0\n"
                          "  Column { x: 16; y: 16; width: parent.width - 32; spacing: 12\n"
                          "    HomeModuleCard { objectName: 'mode'; width: parent.width; icon: 'alt_route'\n"
                          "      label: 'Mode'; name: 'Rule'; trailing: 'arrow_downward'; onTapped: taps++ }\n"
                          "    Item { width: parent.width; height: 60; HomeAccentScope.accent: '#7c5cff'\n"
                          "      HomeModuleCard { objectName: 'node'; width: parent.width; icon: 'public'\n"
                          "        label: 'Node'; name: 'Tokyo 01'; loading: true; onTapped: taps++ } }\n"
                          "    HomeModuleCard { width: parent.width; icon: 'error'; label: 'Node'\n"
                          "      name: 'Load failed'; valueColor: Theme.danger; trailing: 'refresh' }\n"
                          "  } }";

TEST_F(HomeCards, ClassicCardsDrawThemselvesTakeTheScopesAccentAndTapEvenWhileLoading)
{
    ASSERT_TRUE(load(kCards, QSize(380, 260)));
    EXPECT_EQ(quick::countItems(root.get(), QStringLiteral("home-card-own"), quick::Visibility::visibleOnly), 3);
    // Outside a scope the card falls back to the default accent.
    EXPECT_EQ(QQmlProperty::read(find("mode"), QStringLiteral("accent")).value<QColor>().rgba(), kDefaultHomeAccent);
    EXPECT_EQ(QQmlProperty::read(find("node"), QStringLiteral("accent")).value<QColor>(), QColor(0x7c, 0x5c, 0xff));
    tap(find("mode"));
    tap(find("node"));
    // Two taps counted means that the loading card took its tap as well.
    EXPECT_EQ(root->property("taps").toInt(), 2);
    grab(QStringLiteral("home_cards_classic"));
}

} // namespace
} // namespace kestivo::test
