/*
 * Checks DelayTable, a map from node names to optional delays that is copied and compared as a
 * value. The tests build tables with numbered(), change copies of them and check that the source
 * keeps its entries, that equality and hash depend on content alone, and that changedNames()
 * reports the names whose entries differ. The large tables have known values, so each expected
 * difference can be worked out from the index.
 */
#include "models/delay_table.h"

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

// Gives "node i" the delay base + i, so with the default base "node 7" holds 107. The expected
// values in the cases below rest on this.
DelayTable numbered(int count, int base = 100)
{
    DelayTable table;
    for (int i = 0; i < count; ++i)
        table.insert(QStringLiteral("node %1").arg(i), base + i);
    return table;
}

} // namespace

TEST(DelayTable, CopiesKeepTheirValuesAndSizesCountNamesOnce)
{
    // Three states must stay apart: a delay of 0, a name stored without a delay, and a name that
    // is absent. value() returns nullopt for both of the last two, so find() or contains() is
    // needed to separate them.
    DelayTable table { { QStringLiteral("a"), 0 }, { QStringLiteral("b"), std::nullopt } };
    EXPECT_EQ(table.size(), 2);
    ASSERT_NE(table.find(QStringLiteral("b")), nullptr);
    EXPECT_FALSE(table.find(QStringLiteral("b"))->has_value());
    EXPECT_EQ(table.find(QStringLiteral("c")), nullptr);
    EXPECT_EQ(table.value(QStringLiteral("c")), std::nullopt);

    // Taken before the inserts, so it shows whether changing one table leaks into a copy that may
    // share its storage.
    const DelayTable before = table;
    table.insert(QStringLiteral("a"), 120);
    table.insert(QStringLiteral("c"), -1);
    EXPECT_EQ(table.size(), 3);
    EXPECT_EQ(table.value(QStringLiteral("a")), 120);
    EXPECT_EQ(before.value(QStringLiteral("a")), 0);
    EXPECT_FALSE(before.contains(QStringLiteral("c")));
    EXPECT_EQ(before.size(), 2);

    EXPECT_TRUE(DelayTable().isEmpty());
    EXPECT_EQ(table.toString(), QStringLiteral("{a: 120, b: null, c: -1}"));
}

TEST(DelayTable, EqualityIsByContentWhateverTheHistory)
{
    const DelayTable forward = numbered(500);
    // The same 500 entries inserted in the opposite order, which may lay out the storage
    // differently but must not affect equality or hash.
    DelayTable backward;
    for (int i = 499; i >= 0; --i)
        backward.insert(QStringLiteral("node %1").arg(i), 100 + i);
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(qHash(forward, 7), qHash(backward, 7));

    DelayTable changed = forward;
    changed.insert(QStringLiteral("node 250"), 1);
    EXPECT_NE(changed, forward);
    // Puts back the original delay, 100 + 250 = 350, so a table that was changed and restored
    // equals one that never was.
    changed.insert(QStringLiteral("node 250"), 350);
    EXPECT_EQ(changed, forward);

    // Same size, one name swapped for another.
    DelayTable renamed = numbered(499);
    // Brings the size back to 500 and reuses 599, the delay that "node 499" has in forward. Size
    // and values therefore match, and the name alone makes the difference.
    renamed.insert(QStringLiteral("other"), 599);
    EXPECT_NE(renamed, forward);
    EXPECT_NE(DelayTable(), forward);
    EXPECT_EQ(DelayTable(), DelayTable());
}

TEST(DelayTable, ChangedNamesAreExactlyTheEntriesThatDiffer)
{
    const DelayTable base = numbered(5000);
    struct Case {
        const char* what;
        std::function<void(DelayTable&)> change;
        QSet<QString> expected;
    };
    // Each change runs on a fresh copy of base. Writing an equal value, or changing one and
    // restoring it, must report nothing, because the result depends on the final content and not
    // on which inserts took place. The name with slash and query characters is plain text to the
    // table.
    const QList<Case> cases {
        { "nothing", [](DelayTable&) {}, {} },
        { "the same value again", [](DelayTable& t) { t.insert(QStringLiteral("node 7"), 107); }, {} },
        { "one value", [](DelayTable& t) { t.insert(QStringLiteral("node 7"), 0); }, { QStringLiteral("node 7") } },
        { "a new name",
          [](DelayTable& t) { t.insert(QStringLiteral("a/b?c#d&e"), std::nullopt); },
          { QStringLiteral("a/b?c#d&e") } },
        { "changed and changed back",
          [](DelayTable& t) {
              t.insert(QStringLiteral("node 9"), 1);
              t.insert(QStringLiteral("node 9"), 109);
          },
          {} },
        { "two values",
          [](DelayTable& t) {
              t.insert(QStringLiteral("node 1"), -1);
              t.insert(QStringLiteral("node 4999"), 2);
          },
          { QStringLiteral("node 1"), QStringLiteral("node 4999") } },
    };
    for (const Case& c : cases) {
        DelayTable next = base;
        c.change(next);
        EXPECT_EQ(DelayTable::changedNames(base, next), c.expected) << c.what;
        // The swapped call must give the same set, so an added name in one direction counts as a
        // removed one in the other.
        EXPECT_EQ(DelayTable::changedNames(next, base), c.expected) << c.what;
    }

    // Tables built apart (a cleared store) differ in every name of either.
    const DelayTable small { { QStringLiteral("node 1"), 101 }, { QStringLiteral("x"), 5 } };
    // Holds "node 0", "node 1" and "node 2" with 100, 101 and 102. "node 1" has 101 in both tables
    // and is left out, although the two were never copies of each other.
    const DelayTable apart = numbered(3);
    EXPECT_EQ(DelayTable::changedNames(apart, small), (QSet<QString> { "node 0", "node 2", "x" }));
    EXPECT_EQ(DelayTable::changedNames(DelayTable(), apart).size(), 3);
}
