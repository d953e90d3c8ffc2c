/*
 * Tests the text measuring: how often it really measures, and how the size reacts to scale, width
 * and line limit. The sizes depend on the installed fonts, so they are compared with each other
 * and not with fixed numbers.
 */
#include "ui/measure.h"

#include <gtest/gtest.h>

using namespace kestivo;

TEST(MeasureTest, HeightsAreMeasuredOncePerMeasure)
{
    Measure measure;
    const double first = measure.labelSmallHeight();
    EXPECT_GT(first, 0);
    // The second call must return the stored height without raising the count.
    EXPECT_EQ(measure.labelSmallHeight(), first);
    EXPECT_EQ(measure.measurements(), 1);
    EXPECT_GT(measure.titleMediumHeight(), measure.labelSmallHeight());
    EXPECT_EQ(measure.measurements(), 2);
    // Heights are kept per object, so a new Measure starts counting from zero.
    Measure fresh;
    fresh.labelSmallHeight();
    EXPECT_EQ(fresh.measurements(), 1);
}

TEST(MeasureTest, SizeFollowsScaleWidthAndLineLimit)
{
    QFont font;
    font.setPixelSize(14);
    const QString text = QStringLiteral("one two three four five six seven eight nine ten");
    const QSizeF oneLine = Measure().computeTextSize(text, font);
    const QSizeF wrapped = Measure().computeTextSize(text, font, 80.0);
    EXPECT_LE(wrapped.width(), 80);
    EXPECT_GT(wrapped.height(), oneLine.height() * 2);
    const QSizeF twoLines = Measure().computeTextSize(text, font, 80.0, 2);
    EXPECT_NEAR(twoLines.height(), oneLine.height() * 2, 1.0);
    const QSizeF larger = Measure(1.4).computeTextSize(text, font);
    // The scale is 1.4; asking for 1.2 leaves room for glyph widths that do not grow exactly in
    // step.
    EXPECT_GT(larger.width(), oneLine.width() * 1.2);
    EXPECT_GT(Measure().computeTextSize(text, font, std::nullopt, std::nullopt, true).width(), 0);
}
