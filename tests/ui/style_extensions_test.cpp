/*
 * Checks that each opacity step sets a fixed alpha, and that the text style helpers change one
 * property and keep the rest.
 */
#include "ui/style_extensions.h"

#include <QFontInfo>

#include <gtest/gtest.h>

using namespace kestivo;

TEST(StyleExtensions, AlphaStepsAreFixedValuesOutOf255)
{
    // The base is not opaque, so replacing alpha can be told from scaling it: opacity60 must give
    // 153, not 0.6 * 200 = 120.
    const QColor base(0x12, 0x34, 0x56, 200);
    const struct {
        QColor (*step)(QColor);
        int alpha;
    } cases[] = { { style::opacity0, 0 },
                  { style::opacity10, 15 },
                  { style::opacity15, 38 },
                  { style::opacity60, 153 },
                  { style::opacity80, 204 } };
    for (const auto& c : cases) {
        const QColor out = c.step(base);
        EXPECT_EQ(out.alpha(), c.alpha);
        // rgb() leaves alpha out, so this compares the colour channels alone.
        EXPECT_EQ(out.rgb(), base.rgb());
    }
}

TEST(StyleExtensions, TextStyleSteps)
{
    EXPECT_EQ(style::toLight(QColor(Qt::red)).alpha(), 204);
    // A style without a colour keeps having none.
    EXPECT_FALSE(style::toLight(QColor()).isValid());

    QFont font(QStringLiteral("Noto Sans"), 13);
    EXPECT_EQ(style::toBold(font).weight(), QFont::Bold);
    EXPECT_EQ(style::toBold(font).pointSize(), 13);
    const QFont mono = style::toJetBrainsMono(font);
    EXPECT_EQ(mono.family(), QStringLiteral("JetBrainsMono"));
    EXPECT_EQ(mono.pointSize(), 13);
    // family() only repeats the name asked for. QFontInfo reports the font actually matched, so
    // this fails when the font is not available.
    EXPECT_TRUE(QFontInfo(mono).family().contains(QStringLiteral("JetBrains")))
        << QFontInfo(mono).family().toStdString();
}
