#include "common/config_document.h"

#include <gtest/gtest.h>

using namespace kestivo;

// A profile's top level holds lists of thousands of nodes and rules; adding
// a key must move them into the grown storage, not copy them.
TEST(ConfigDocument, GrowingAnObjectMovesItsValues)
{
    Json object = Json::object();
    doc::appendMember(object, "proxies", Json::array({ 1, 2, 3 }));
    const auto* nodes = object["proxies"].get_ref<Json::array_t&>().data();
    for (int i = 0; i < 100; ++i)
        doc::appendMember(object, "key" + std::to_string(i), i);
    EXPECT_EQ(object["proxies"].get_ref<Json::array_t&>().data(), nodes);

    doc::reserveMembers(object, object.size() + 64);
    EXPECT_EQ(object["proxies"].get_ref<Json::array_t&>().data(), nodes);
    object["external-controller"] = "127.0.0.1:9090";
    EXPECT_EQ(object["proxies"].get_ref<Json::array_t&>().data(), nodes);

    // Order and values are kept.
    ASSERT_EQ(object.size(), 102u);
    EXPECT_EQ(object.begin().key(), "proxies");
    EXPECT_EQ(object["key42"], 42);
    EXPECT_EQ(std::prev(object.end()).key(), "external-controller");

    Json list = Json::array({ 1 });
    doc::reserveMembers(list, 10); // not an object: nothing happens
    EXPECT_EQ(list, Json::array({ 1 }));
}
