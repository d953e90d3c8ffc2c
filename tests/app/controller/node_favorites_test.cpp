// Favourite nodes: stored per profile, toggled, carried over to a
// re-imported profile, pruned only after two misses, listed first.

#include "app/nodes/node_favorites_store.h"
#include "common/storage/key_value_store.h"
#include "support/async_test.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;

namespace {

// Runs a favourites store over a key-value file in a temporary directory and checks both its
// answers and the JSON it leaves behind. Stores made within a test share the fixture's key-value
// store, so a later one sees what an earlier one saved. The ordering test needs no fixture, as it
// calls a free function on plain lists.
class NodeFavorites : public ::testing::Test {
protected:
    NodeFavorites()
        : store(KeyValueStore::open(dir.filePath("prefs.json")))
        , favorites([this] { return store; })
    { }
    // A missing preference gives a null Json, for which contains() is false, so the "no entry"
    // checks hold whether the whole preference or just the profile's key is gone.
    Json stored() const
    {
        const auto text = store->getString(NodeFavoritesStore::kPreferenceKey);
        return text ? Json::parse(text->toStdString()) : Json();
    }

    // Members are built in this order and destroyed in reverse: the store needs the directory's
    // path, and the directory must outlast the store.
    QTemporaryDir dir;
    std::shared_ptr<KeyValueStore> store;
    NodeFavoritesStore favorites;
};

TEST_F(NodeFavorites, ToggleInheritAndRemove)
{
    await(favorites.toggle(QString("p1"), "A"));
    await(favorites.toggle(QString("p1"), "B"));
    EXPECT_TRUE(favorites.isFavorite(QString("p1"), "A"));
    EXPECT_EQ(stored()["p1"], Json::array({ "A", "B" }));
    await(favorites.toggle(QString("p1"), "A"));
    await(favorites.toggle(QString("p1"), "B"));
    EXPECT_FALSE(stored().contains("p1")) << "toggled twice: no entry";

    await(favorites.toggle(QString("old"), "X"));
    await(favorites.inherit(QString("old"), "new"));
    EXPECT_EQ(favorites.favoritesOf(QString("new")), QSet<QString> { "X" });
    EXPECT_EQ(favorites.favoritesOf(QString("old")), QSet<QString> { "X" });
    await(favorites.toggle(QString("other"), "Y"));
    // "other" already has Y, so nothing is carried over; "new" had no entry and got a copy of X.
    await(favorites.inherit(QString("old"), "other"));
    EXPECT_EQ(favorites.favoritesOf(QString("other")), QSet<QString> { "Y" }) << "never overwritten";

    await(favorites.removeProfile("old"));
    EXPECT_FALSE(stored().contains("old"));
    EXPECT_FALSE(favorites.isFavorite(std::nullopt, "X"));
    EXPECT_TRUE(favorites.favoritesOf(std::nullopt).isEmpty());

    // A second store over the same entry reads what was saved; junk is skipped.
    NodeFavoritesStore again([this] { return store; });
    EXPECT_EQ(again.favoritesOf(QString("new")), QSet<QString> { "X" });
    const QString key = NodeFavoritesStore::kPreferenceKey;
    // "a" is a number instead of a list and reads as no favourites; from "b" just the string "n"
    // survives.
    const QString junk = R"({"a": 1, "b": [1, "n", null], "c": []})";
    await(store->writeString(key, junk));
    NodeFavoritesStore junkRead([this] { return store; });
    EXPECT_EQ(junkRead.favoritesOf(QString("b")), QSet<QString> { "n" });
    EXPECT_TRUE(junkRead.favoritesOf(QString("a")).isEmpty());
}

TEST_F(NodeFavorites, PruneDropsOnlyAfterTwoMisses)
{
    await(favorites.toggle(QString("p"), "A"));
    await(favorites.toggle(QString("p"), "B"));
    // B is missing here for the first time; the next call lists it again and clears that miss, so
    // the third call counts as miss one.
    await(favorites.prune(QString("p"), { "A" }));
    EXPECT_TRUE(favorites.isFavorite(QString("p"), "B")) << "missing once: kept";
    await(favorites.prune(QString("p"), { "A", "B" }));
    await(favorites.prune(QString("p"), { "A" }));
    EXPECT_TRUE(favorites.isFavorite(QString("p"), "B")) << "back in between: the count starts again";
    // If an empty list counted as a miss, this would be B's second and drop it; the real second
    // miss is the next call.
    await(favorites.prune(QString("p"), {}));
    EXPECT_TRUE(favorites.isFavorite(QString("p"), "B")) << "an empty list proves nothing";
    await(favorites.prune(QString("p"), { "A" }));
    EXPECT_FALSE(favorites.isFavorite(QString("p"), "B"));
    EXPECT_TRUE(favorites.isFavorite(QString("p"), "A"));
}

TEST(NodeArrange, FavouritesFirstInListOrder)
{
    const QStringList nodes { "A", "B", "C", "D" };
    const std::function<QString(const QString&)> nameOf = [](const QString& n) { return n; };
    EXPECT_EQ(arrangeNodes(nameOf, { "B", "D" }, QList<QString>(nodes)), (QList<QString> { "B", "D", "A", "C" }));
    EXPECT_EQ(arrangeNodes(nameOf, {}, QList<QString>(nodes)), QList<QString>(nodes));
    // The search text is trimmed and matched without regard to case, and it filters favourites
    // too: D does not match "c" and is left out.
    EXPECT_EQ(arrangeNodes(nameOf, { "D" }, QList<QString>(nodes), " c "), QList<QString> { "C" });
}

} // namespace
