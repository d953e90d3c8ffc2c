/*
 * Checks plain calls with no window or QML, in two groups. The list tests share one Stores per
 * test: they call ListMemory, then look into the two stores to see what it wrote there. The emoji
 * tests feed strings to the span cutter and compare the pieces, then check the rich text built
 * from them.
 */
#include "widgets/emoji_spans.h"
#include "widgets/list_memory.h"

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

struct Stores {
    // Both stores come before the memory because members are initialised in this order and the
    // memory is built from them.
    ListMemory::Positions positions;
    ListMemory::Extents extents;
    ListMemory memory { positions, extents };
};

TEST(ListMemory, FollowsTheEndOnlyWhenLeftExactlyThereOrNeverScrolled)
{
    Stores s;
    EXPECT_TRUE(s.memory.followsEnd(CacheTag::rules));
    // One short of the end, 999 of 1000, counts as left in the middle, so the position itself is
    // stored. Exactly at the end, -1 is stored instead.
    s.memory.userScrolled(CacheTag::rules, 999, 1000);
    EXPECT_FALSE(s.memory.followsEnd(CacheTag::rules));
    EXPECT_EQ(s.positions.value(CacheTag::rules), 999);
    s.memory.userScrolled(CacheTag::rules, 1000, 1000);
    EXPECT_TRUE(s.memory.followsEnd(CacheTag::rules));
    EXPECT_EQ(s.positions.value(CacheTag::rules), -1);
    // The very top is a real position, so 0 must not be taken for never scrolled.
    s.memory.userScrolled(CacheTag::rules, 0, 1000);
    EXPECT_FALSE(s.memory.followsEnd(CacheTag::rules));
}

TEST(ListMemory, ExtentsAreMeasuredOnceAndShrinkingKeepsTheNewest)
{
    Stores s;
    int measured = 0;
    // Each call returns its own running number, so a result tells which measurement it came from.
    const auto measure = [&] { return double(++measured); };
    EXPECT_EQ(s.memory.extent(CacheTag::rules, QStringLiteral("x"), measure), 1);
    EXPECT_EQ(measured, 1) << "no map yet: measured, not kept";
    EXPECT_EQ(s.memory.extent(CacheTag::rules, QStringLiteral("x"), measure), 2);

    s.memory.prepareExtents(CacheTag::rules, 500);
    // Counting restarts so that key "0" gets 1 and key "450" gets 451, which the last check relies
    // on.
    measured = 0;
    for (int i = 0; i < 500; ++i)
        s.memory.extent(CacheTag::rules, QString::number(i), measure);
    EXPECT_EQ(measured, 500);
    for (int i = 0; i < 500; ++i)
        s.memory.extent(CacheTag::rules, QString::number(i), measure);
    EXPECT_EQ(measured, 500) << "a rebuild reuses every extent";

    s.memory.prepareExtents(CacheTag::rules, 100);
    const auto kept = s.extents.value(CacheTag::rules)->map();
    ASSERT_EQ(kept.size(), 100);
    EXPECT_EQ(kept.entries().first().first, QStringLiteral("400"));
    EXPECT_EQ(kept.entries().last().first, QStringLiteral("499"));
    EXPECT_EQ(s.memory.extent(CacheTag::rules, QStringLiteral("450"), measure), 451);
    EXPECT_EQ(measured, 500);
}

TEST(ListMemory, TheLiftGrowsToTwoPercentAlongEaseInOut)
{
    EXPECT_DOUBLE_EQ(liftScale(0), 1.0);
    EXPECT_NEAR(liftScale(0.5), 1.01, 1e-6);
    EXPECT_NEAR(liftScale(1), 1.02, 1e-9);
    // A straight line would give exactly 1.005 at a quarter of the way.
    EXPECT_LT(liftScale(0.25), 1.005) << "slow start";
}

TEST(EmojiSpans, CutsTextFromEmojiSequences)
{
    using S = EmojiSpan;
    // Two regional indicators form one flag, so two flags in a row must still be cut into two
    // spans.
    const QString flag = QStringLiteral("\U0001F1ED\U0001F1F0"); // HK
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const QString heart = QStringLiteral("\u2764\uFE0F");
    const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");
    const struct {
        QString text;
        QList<S> spans;
    } cases[] = {
        { QString(), {} },
        { QStringLiteral("Hong Kong 01"), { S { "Hong Kong 01", false } } },
        { flag, { S { flag, true } } },
        { flag + QStringLiteral(" HK 01"), { S { flag, true }, S { " HK 01", false } } },
        { QStringLiteral("a") + family + QStringLiteral("b"),
          { S { "a", false }, S { family, true }, S { "b", false } } },
        { heart + thumb, { S { heart, true }, S { thumb, true } } },
        { QStringLiteral("x") + flag + flag, { S { "x", false }, S { flag, true }, S { flag, true } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(emojiSpans(c.text), c.spans) << c.text.toStdString();

    EXPECT_EQ(emojiRichText(QStringLiteral("<b>") + flag),
              QStringLiteral("&lt;b&gt;<span style=\"font-family:'Twemoji'\">") + flag + QStringLiteral("</span>"));
}

} // namespace
