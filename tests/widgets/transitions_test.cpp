/*
 * Checks the numbers behind the transitions and looks without loading a view: opacities,
 * positions, sizes and colours. ContainerTransform is the one with a history here, as the order of
 * its statusChanged calls decides which curves the later queries use. The other functions depend
 * on their arguments alone in these tests, so their edges, such as 600 against 601, are checked
 * directly.
 */
#include "widgets/common_look.h"
#include "widgets/transitions.h"

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

TEST(ContainerTransform, OpeningFadesThePageInDuringTheSecondFifth)
{
    ContainerTransform transform;
    transform.statusChanged(AnimationStatus::forward);
    EXPECT_DOUBLE_EQ(transform.openOpacity(0.1), 0);
    EXPECT_DOUBLE_EQ(transform.openOpacity(0.2), 0);
    // Halfway through the fade from 0.2 to 0.4: (0.3 - 0.2) / 0.2 = 0.5.
    EXPECT_NEAR(transform.openOpacity(0.3), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(transform.openOpacity(0.4), 1);
    EXPECT_DOUBLE_EQ(transform.openOpacity(0.9), 1);
    EXPECT_DOUBLE_EQ(ContainerTransform::closedOpacity(), 1);
    EXPECT_NEAR(transform.rectProgress(0.5), BezierCurve::fastOutSlowIn().transform(0.5), 1e-12);
}

// A close that follows a completed opening uses the flipped curves. If reverse comes before
// completed, the opening curves stay in use, so the page does not jump to another opacity where it
// turns round.
TEST(ContainerTransform, ClosingIsFlippedUnlessTheOpeningWasInterrupted)
{
    ContainerTransform closing;
    closing.statusChanged(AnimationStatus::forward);
    closing.statusChanged(AnimationStatus::completed);
    closing.statusChanged(AnimationStatus::reverse);
    EXPECT_FALSE(closing.interrupted());
    // The value falls from 1: opaque to 0.8, gone at 0.6.
    EXPECT_DOUBLE_EQ(closing.openOpacity(0.9), 1);
    EXPECT_DOUBLE_EQ(closing.openOpacity(0.8), 1);
    EXPECT_NEAR(closing.openOpacity(0.7), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(closing.openOpacity(0.6), 0);
    // The flipped curve is 1 - curve(1 - t), hence the 0.7 for a value of 0.3.
    EXPECT_NEAR(closing.rectProgress(0.3), 1 - BezierCurve::fastOutSlowIn().transform(0.7), 1e-12);

    ContainerTransform reversedHalfWay;
    reversedHalfWay.statusChanged(AnimationStatus::forward);
    reversedHalfWay.statusChanged(AnimationStatus::reverse);
    EXPECT_TRUE(reversedHalfWay.interrupted());
    // A transform that has seen no status gives the opening curves too, so a fresh one serves as
    // the reference.
    EXPECT_DOUBLE_EQ(reversedHalfWay.openOpacity(0.35), ContainerTransform().openOpacity(0.35));
    EXPECT_NEAR(reversedHalfWay.openOpacity(0.3), 0.5, 1e-9);
    EXPECT_NEAR(reversedHalfWay.rectProgress(0.3), BezierCurve::fastOutSlowIn().transform(0.3), 1e-12);
}

TEST(TweenSequence, FlippingReversesTheWeightsOnly)
{
    // Each item is a start, an end and a weight. Flipping gives the weights 0.6, 0.2, 0.2 but
    // leaves the ends: the sequence then stays 0 up to 0.6 and reaches 1 at 0.8, as the closing
    // page does above. Swapped ends would make items[1].to 0.
    const TweenSequence s { { { 0, 0, 0.2 }, { 0, 1, 0.2 }, { 1, 1, 0.6 } } };
    const TweenSequence f = s.flipped();
    ASSERT_EQ(f.items.size(), 3);
    EXPECT_DOUBLE_EQ(f.items[0].weight, 0.6);
    EXPECT_DOUBLE_EQ(f.items[2].weight, 0.2);
    EXPECT_DOUBLE_EQ(f.items[1].to, 1);
    // A sequence without items answers 0.
    EXPECT_DOUBLE_EQ(TweenSequence {}.at(0.5), 0);
}

TEST(Sheets, WidthChoosesTheContainerAndTheSideSheetDecelerates)
{
    EXPECT_EQ(sheetTypeFor(600), SheetType::bottomSheet);
    EXPECT_EQ(sheetTypeFor(601), SheetType::sideSheet);
    EXPECT_DOUBLE_EQ(sideSheetX(1000, 360, 0), 1000);
    EXPECT_DOUBLE_EQ(sideSheetX(1000, 360, 1), 640);
    // At half time the sheet has covered about 89% of its width, so x is near 679.6. The
    // tolerance, 0.018 pixels, covers the rounding of the four-digit factor.
    EXPECT_NEAR(sideSheetX(1000, 360, 0.5), 1000 - 360 * 0.8899, 360 * 5e-5);
    EXPECT_DOUBLE_EQ(sideSheetBarrierAlpha(0), 0);
    EXPECT_NEAR(sideSheetBarrierAlpha(1), 0x8A / 255.0, 1e-9);
}

TEST(CommonLook, DialogContentFollowsTheView)
{
    // In these samples the content is 40 less than the view until it reaches 300 wide or 500 high.
    EXPECT_EQ(dialogContentSize(QSizeF(300, 800)).width(), 260);
    EXPECT_EQ(dialogContentSize(QSizeF(1000, 800)).width(), 300);
    EXPECT_EQ(dialogContentSize(QSizeF(1000, 400)).height(), 360);
    EXPECT_EQ(dialogContentSize(QSizeF(1000, 1000)).height(), 500);
}

TEST(CommonLook, CardColoursFollowSelectionAndInteraction)
{
    // The surface colours differ from each other so that a mix-up between them shows.
    ColorScheme scheme;
    scheme.primary = 0xFF1565C0;
    scheme.primaryContainer = 0xFF0D47A1;
    scheme.surfaceContainer = 0xFF111111;
    scheme.surfaceContainerLow = 0xFF222222;
    scheme.surfaceContainerHighest = 0xFF333333;

    const CardLook plainRest = cardLook(scheme, false, false, false, false);
    EXPECT_EQ(plainRest.background, 0xFF222222u);
    EXPECT_EQ(plainRest.border, std::optional<Argb>(0xFF333333u));
    // The border is the primary colour with its alpha lowered: 0x99 is 60%, 0xCC is 80%.
    EXPECT_EQ(cardLook(scheme, false, false, false, true).border, std::optional<Argb>(0x991565C0u));
    EXPECT_EQ(cardLook(scheme, false, false, true, true).border, std::optional<Argb>(0xCC1565C0u));
    EXPECT_EQ(cardLook(scheme, false, false, true, false).border, std::optional<Argb>(0xFF1565C0u));
    EXPECT_EQ(cardLook(scheme, false, false, true, false).background, 0xFFE3F2FDu);
    EXPECT_EQ(cardLook(scheme, true, false, true, false).background, 0xFF0D47A1u);

    // With the third argument set no combination has a border, and the selected background drops
    // to 80% alpha.
    for (bool selected : { false, true })
        for (bool active : { false, true })
            EXPECT_FALSE(cardLook(scheme, false, true, selected, active).border.has_value());
    EXPECT_EQ(cardLook(scheme, false, true, true, false).background, 0xCCE3F2FDu);
    EXPECT_EQ(cardLook(scheme, false, true, false, false).background, 0xFF111111u);
}

} // namespace
