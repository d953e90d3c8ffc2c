/*
 * Loads three stars for the same node name, two under different profiles and one with no profile,
 * and taps them. The state is read from the icon's name and from the tooltip of the model found
 * inside the star. Each tap is followed by a settle so the icon has caught up.
 */
#include "support/qml_view_fixture.h"
#include "views/proxies/node_favorite_star_model.h"

#include <QQmlProperty>

using namespace kestivo::test;

namespace {

class NodeFavoriteStarView : public QmlViewFixture { };

// Without a stored preference file the favourites live in memory only.
TEST_F(NodeFavoriteStarView, ATapTogglesTheStarAndItsTip)
{
    QQuickItem* row = load(R"(
Row {
    NodeFavoriteStar { objectName: "star"; nodeName: "HK 01"; profileId: "p1"; iconSize: 24 }
    NodeFavoriteStar { objectName: "other-profile"; nodeName: "HK 01"; profileId: "p2" }
    NodeFavoriteStar { objectName: "no-profile"; nodeName: "HK 01" }
}
)");
    ASSERT_TRUE(row);
    QQuickItem* star = find("star");
    ASSERT_TRUE(star);
    QQuickItem* icon = star->findChild<QQuickItem*>("favorite-star-icon");
    ASSERT_TRUE(icon);
    // Looks the icon up inside the given star, since all three contain one of that name.
    const auto iconName = [](QQuickItem* item) {
        return QQmlProperty::read(item->findChild<QQuickItem*>("favorite-star-icon"), "name").toString();
    };
    EXPECT_EQ(iconName(star), "star_border");
    // The item takes its width from iconSize, 24 here.
    EXPECT_EQ(star->width(), 24);
    auto* model = star->findChild<kestivo::NodeFavoriteStarModel*>();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->tooltip(), "Add to favorites");

    tap(star);
    settle();
    EXPECT_EQ(iconName(star), "star");
    EXPECT_EQ(QQmlProperty::read(icon, "color").value<QColor>(), QColor(0xFF, 0xB3, 0x00));
    EXPECT_EQ(model->tooltip(), "Remove from favorites");
    // Favourites belong to one profile; without a profile a tap does nothing.
    EXPECT_EQ(iconName(find("other-profile")), "star_border");
    tap(find("no-profile"));
    settle();
    EXPECT_EQ(iconName(find("no-profile")), "star_border");
    grab("node-favorite-star");

    // A second tap undoes the first, so the outline comes back.
    tap(star);
    settle();
    EXPECT_EQ(iconName(star), "star_border");
}

} // namespace
