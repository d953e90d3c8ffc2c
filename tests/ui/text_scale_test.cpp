/*
 * Checks how one process-wide text scale reaches the texts of a page, limited by the caps on the
 * items above them. Small QML pages bind pixel sizes to TextScale.factor and show the rule in
 * round numbers. The skin tests then load real homes and navigation bars, measure every visible
 * text at scale 1.0 and again at 1.4, and compare the growth with the cap. The scale outlives a
 * page, so it has to be back at 1.0 before the next one is measured.
 */
#include "ui/inherited_text_scale.h"
#include "ui/skin_slots_fixture.h"
#include "ui/theme.h"
#include "ui/zuvi_ui_skin.h"

#include <QFont>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

using namespace kestivo;

namespace {

class TextScaleTest : public test::SkinSlotsFixture {
protected:
    void TearDown() override
    {
        // The scale is static: without this the next test would start at the last value set here.
        InheritedTextScale::setScale(1.0);
        SkinSlotsFixture::TearDown();
    }

    double factorOf(const char* name) const
    {
        auto* item = find(name);
        // No factor is negative, so a missing item fails the caller's comparison instead of
        // crashing.
        if (!item)
            return -1;
        // Passing true creates the attached object if the item has none, so an item that sets no
        // cap itself can still be asked which factor it inherits.
        auto* attached
            = qobject_cast<InheritedTextScaleAttached*>(qmlAttachedPropertiesObject<InheritedTextScale>(item, true));
        return attached->factor();
    }

    /// The pixel size of every visible text under the root, by its place in
    /// the tree (texts keep their places while only the scale changes).
    std::map<QString, int> textSizes() const
    {
        std::map<QString, int> sizes;
        // A std::function, because the lambda has to call itself by name.
        const std::function<void(const QQuickItem*, const QString&)> walk
            = [&](const QQuickItem* item, const QString& place) {
                  // Stops at a hidden item together with everything beneath it.
                  if (!item->isVisible())
                      return;
                  // Matched by class name, as the text item's C++ class is not part of Qt's public
                  // headers.
                  if (item->inherits("QQuickText"))
                      sizes[place] = item->property("font").value<QFont>().pixelSize();
                  const auto children = item->childItems();
                  // The place is the chain of child indexes: "/0/2" is the third child of the
                  // root's first child.
                  for (int i = 0; i < children.size(); ++i)
                      walk(children[i], place + u'/' + QString::number(i));
              };
        walk(root.get(), QString());
        return sizes;
    }

    /// Loads with `load`, then raises the text scale to 1.4: every text grows
    /// by at most `cap`, and the skin's own texts do grow.
    template <typename Load> void expectCapped(Load load, double cap, const std::string& what)
    {
        ASSERT_NO_FATAL_FAILURE(load());
        // The baseline, so the scale must be 1.0 when this is called.
        const auto before = textSizes();
        ASSERT_FALSE(before.empty()) << what;
        InheritedTextScale::setScale(1.4);
        settle(100);
        const auto after = textSizes();
        // Texts are paired by place, so a changed count means the two maps no longer match; at()
        // below throws for a place that is gone.
        ASSERT_EQ(after.size(), before.size()) << what;
        int grown = 0;
        for (const auto& [place, size] : before) {
            const int now = after.at(place);
            // The limit is rounded as a pixel size is: 17 pixels under a cap of 1.2 may reach
            // 20.4, so 20.
            EXPECT_LE(now, std::lround(size * cap))
                << what << " text " << place.toStdString() << ": " << size << " became " << now;
            // Adds 0 or 1. One text that grows is enough, but none at all would mean that the
            // scale never reached the page.
            grown += now > size;
        }
        EXPECT_GT(grown, 0) << what;
    }
};

} // namespace

TEST_F(TextScaleTest, FactorIsTheScaleLimitedByEveryCapAboveAndFollowsChanges)
{
    ASSERT_NO_FATAL_FAILURE(load(R"(
import QtQuick
import Kestivo.Ui
Item {
    property alias outer: outer
    Text { objectName: "free"; text: "a"; font.pixelSize: Math.round(10 * TextScale.factor) }
    Item {
        id: outer
        objectName: "outer"
        TextScale.cap: 1.3
        Item {
            Text { objectName: "loose"; text: "b"; font.pixelSize: Math.round(10 * TextScale.factor) }
            Item {
                objectName: "tight"
                TextScale.cap: 1.1
                Text { objectName: "deep"; text: "c"; font.pixelSize: Math.round(10 * TextScale.factor) }
            }
        }
    }
    Item { objectName: "elsewhere"; TextScale.cap: 1.2 }
}
)"));
    const auto size = [&](const char* name) { return find(name)->property("font").value<QFont>().pixelSize(); };
    EXPECT_EQ(size("free"), 10);
    // Caps only limit. At scale 1.0 they change nothing.
    EXPECT_EQ(size("deep"), 10);

    InheritedTextScale::setScale(1.4);
    settle(50);
    // No cap applies to "free", so it gets 10 * 1.4 = 14. "loose" is held to 1.3, and "deep",
    // under both 1.3 and 1.1, follows the smaller one.
    EXPECT_EQ(size("free"), 14);
    EXPECT_EQ(size("loose"), 13);
    EXPECT_EQ(size("deep"), 11);

    // A scale below every cap applies as it is.
    InheritedTextScale::setScale(0.8);
    settle(50);
    EXPECT_EQ(size("loose"), 8);
    EXPECT_EQ(size("deep"), 8);

    // Moved under another cap, a text follows that one; a cap lifted lets
    // the texts beneath grow again.
    InheritedTextScale::setScale(1.4);
    // Changes the visual parent, and that is the chain the caps follow.
    find("tight")->setParentItem(find("elsewhere"));
    settle(50);
    // Still 11, since the item's own cap of 1.1 is below the 1.2 of its new parent. The move shows
    // only once that cap is lifted.
    EXPECT_EQ(size("deep"), 11);
    auto* tight = InheritedTextScale::of(find("tight"));
    ASSERT_NE(tight, nullptr);
    // Zero means no cap. What remains is 1.2 from the new parent, so 12; under the old parent it
    // would have been 13.
    tight->setCap(0);
    settle(50);
    EXPECT_EQ(size("deep"), 12);
    auto* outer = qvariant_cast<QQuickItem*>(root->property("outer"));
    InheritedTextScale::of(outer)->setCap(1.0);
    settle(50);
    EXPECT_EQ(size("loose"), 10);
}

TEST_F(TextScaleTest, CapSetAfterTheTextsBeneathIsHeld)
{
    ASSERT_NO_FATAL_FAILURE(load(R"(
import QtQuick
import Kestivo.Ui
Item {
    objectName: "box"
    Text { objectName: "text"; text: "a"; font.pixelSize: Math.round(20 * TextScale.factor) }
}
)"));
    InheritedTextScale::setScale(1.4);
    settle(50);
    EXPECT_EQ(find("text")->property("font").value<QFont>().pixelSize(), 28);
    auto* box
        = qobject_cast<InheritedTextScaleAttached*>(qmlAttachedPropertiesObject<InheritedTextScale>(find("box"), true));
    // The cap arrives after the text has bound its factor, so the text has to notice it and shrink
    // from 28 to 20 * 1.1 = 22.
    box->setCap(1.1);
    settle(50);
    EXPECT_EQ(find("text")->property("font").value<QFont>().pixelSize(), 22);
}

TEST_F(TextScaleTest, IosHomeGrowsByAtMostOnePointThreeAndItsTabsByOnePointOne)
{
    expectCapped([&] { loadHome("Kestivo.Skins.Ios", "IosHome"); }, 1.3, "ios home");
    EXPECT_EQ(find("ios-status-title")->property("font").value<QFont>().pixelSize(), 44);
    // Views handed over in the slots are limited with the home.
    EXPECT_DOUBLE_EQ(factorOf("slot-usage"), 1.3);
    grab(QStringLiteral("ios-home-text-1.4"));
    // Back to 1.0 and the old page gone before the tabs load, so that their baseline is unscaled
    // and the walk sees only them.
    InheritedTextScale::setScale(1.0);
    root.reset();
    expectCapped([&] { loadNav("Kestivo.Skins.Ios", "IosTabBar", true); }, 1.1, "ios tabs");
    grab(QStringLiteral("ios-tabs-text-1.4"));
}

TEST_F(TextScaleTest, OtherSkinsLimitTheirHomesToOnePointTwoAndTheirNavItemsToOnePointOne)
{
    for (const auto& skin : test::kFiveSkins) {
        ZuviUi::overrideIdForTesting(QString::fromLatin1(skin.skin));
        // Follows the id change, so the page loads with this skin's theme and not the one from the
        // previous turn.
        Theme::instance()->refresh();
        window->resize(400, 860);
        if (std::string(skin.skin) == "classic") {
            // Its home draws no text of its own; the slots' views are held.
            ASSERT_NO_FATAL_FAILURE(loadHome(skin.module, skin.home));
            InheritedTextScale::setScale(1.4);
            settle(100);
            EXPECT_DOUBLE_EQ(factorOf("slot-usage"), 1.2);
        } else {
            expectCapped([&] { loadHome(skin.module, skin.home); }, 1.2, std::string(skin.skin) + " home");
            EXPECT_DOUBLE_EQ(factorOf("slot-usage"), 1.2) << skin.skin;
            grab(QStringLiteral("%1-home-text-1.4").arg(QLatin1String(skin.skin)));
        }
        InheritedTextScale::setScale(1.0);
        root.reset();
        // A skin may have no navigation item, in which case the pointer is null and only its home
        // is checked.
        if (skin.nav) {
            expectCapped([&] { loadNav(skin.module, skin.nav, true); }, 1.1, std::string(skin.skin) + " nav");
            InheritedTextScale::setScale(1.0);
            root.reset();
        }
    }
}
