// The component host over real QML: it makes its item where the component
// was written (so a file's bound components reach the file's ids), sizes
// like a Loader, and rebuilds when its component or its active flag change.

#include "support/qml_view_fixture.h"
#include "ui/component_host.h"

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

class ComponentHostView : public QmlViewFixture { };

/// Under bound components (which the toolkit's Loader refuses) the item is
/// made and reads an id of its file; the host follows the item's size, and
/// the item follows the host's once the host's is set.
TEST_F(ComponentHostView, ABoundComponentShowsAndSizesBothWays)
{
    ASSERT_TRUE(load("pragma ComponentBehavior: Bound\n"
                     "Item {\n"
                     " id: page\n"
                     " readonly property string word: 'from the page'\n"
                     " Component { id: label; Text { objectName: 'label'; text: page.word } }\n"
                     " Component { id: box; Rectangle { objectName: 'box'; implicitWidth: 40; implicitHeight: 30 } }\n"
                     " ComponentHost { objectName: 'free'; sourceComponent: box }\n"
                     " ComponentHost { objectName: 'sized'; y: 100; width: 200; height: 50; sourceComponent: label }\n"
                     "}"));
    auto* free = qobject_cast<ComponentHost*>(find("free"));
    auto* sized = qobject_cast<ComponentHost*>(find("sized"));
    ASSERT_TRUE(free && sized);
    ASSERT_NE(sized->item(), nullptr);
    EXPECT_EQ(sized->item()->property("text").toString(), QStringLiteral("from the page"));
    EXPECT_EQ(sized->item()->width(), 200);
    EXPECT_EQ(sized->item()->height(), 50);
    sized->setWidth(120);
    EXPECT_EQ(sized->item()->width(), 120);

    ASSERT_NE(free->item(), nullptr);
    EXPECT_EQ(free->width(), 40);
    EXPECT_EQ(free->height(), 30);
    free->item()->setProperty("implicitWidth", 64);
    EXPECT_EQ(free->width(), 64);
}

/// A host whose size is set reports the item's implicit size, as a Loader
/// does: a parent that takes its height from the host, and a layout that
/// gives the host its implicit size, both follow the item as it grows.
TEST_F(ComponentHostView, ASizedHostReportsTheItemsImplicitSize)
{
    ASSERT_TRUE(load("import QtQuick.Layouts\n"
                     "Item {\n"
                     " Component { id: box; Rectangle { implicitWidth: 40; implicitHeight: 30 } }\n"
                     " Item {\n"
                     "  objectName: 'pair'; width: 200; height: half.implicitHeight\n"
                     "  ComponentHost {\n"
                     "   id: half; objectName: 'half'; width: 100; height: parent.height; sourceComponent: box\n"
                     "  }\n"
                     " }\n"
                     " RowLayout { y: 100; ComponentHost { objectName: 'cell'; sourceComponent: box } }\n"
                     "}"));
    auto* half = qobject_cast<ComponentHost*>(find("half"));
    auto* cell = qobject_cast<ComponentHost*>(find("cell"));
    auto* pair = find("pair");
    ASSERT_TRUE(half && cell && pair && half->item() && cell->item());
    EXPECT_EQ(half->implicitWidth(), 40);
    EXPECT_EQ(pair->height(), 30);
    EXPECT_EQ(half->item()->height(), 30);
    EXPECT_EQ(cell->width(), 40);

    half->item()->setImplicitHeight(50);
    cell->item()->setImplicitWidth(70);
    settle(30);
    EXPECT_EQ(pair->height(), 50);
    EXPECT_EQ(half->item()->height(), 50);
    EXPECT_EQ(half->item()->width(), 100);
    EXPECT_EQ(cell->width(), 70);
    EXPECT_EQ(cell->item()->width(), 70);
}

/// Turning the host off removes the item, on again makes a fresh one; a new
/// component replaces it, each change telling `loaded` and `item`.
TEST_F(ComponentHostView, ActiveAndANewComponentRebuildTheItem)
{
    ASSERT_TRUE(load("Item {\n"
                     " Component { id: one; Item { objectName: 'one' } }\n"
                     " Component { id: two; Item { objectName: 'two' } }\n"
                     " property Component other: two\n"
                     " ComponentHost { objectName: 'host'; sourceComponent: one }\n"
                     "}"));
    auto* host = qobject_cast<ComponentHost*>(find("host"));
    ASSERT_NE(host, nullptr);
    int loaded = 0;
    int itemChanged = 0;
    QObject::connect(host, &ComponentHost::loaded, [&] { ++loaded; });
    QObject::connect(host, &ComponentHost::itemChanged, [&] { ++itemChanged; });
    ASSERT_NE(host->item(), nullptr);
    EXPECT_EQ(host->item()->objectName(), QStringLiteral("one"));

    host->setActive(false);
    EXPECT_EQ(host->item(), nullptr);
    settle(30);
    EXPECT_EQ(find("one"), nullptr);
    host->setActive(true);
    ASSERT_NE(host->item(), nullptr);
    EXPECT_EQ(host->item()->objectName(), QStringLiteral("one"));

    host->setSourceComponent(qvariant_cast<QQmlComponent*>(root->property("other")));
    ASSERT_NE(host->item(), nullptr);
    EXPECT_EQ(host->item()->objectName(), QStringLiteral("two"));
    settle(30);
    EXPECT_EQ(find("one"), nullptr);
    EXPECT_EQ(loaded, 2);
    EXPECT_EQ(itemChanged, 3);

    host->setSourceComponent(nullptr);
    EXPECT_EQ(host->item(), nullptr);
    EXPECT_EQ(itemChanged, 4);
}

} // namespace
} // namespace kestivo::test
