// A packed document comes back as it went in (key order, every kind of
// number, strings that are not valid UTF-8, nesting), and a profile-shaped
// document, whose nodes repeat the same keys, is kept in a small part of
// its MessagePack size.

#include "common/packed_json.h"

#include <gtest/gtest.h>

using namespace kestivo;

TEST(PackedJson, ADocumentComesBackAsItWentIn)
{
    Json document = Json::object();
    document["zeta"] = 1;
    document["alpha"] = Json::array({ -7, 18446744073709551615ULL, 0.25, true, nullptr, "" });
    document["名前"] = std::string("\xff\xfe not UTF-8 \xc3");
    document["nested"] = Json::object({ { "b", Json::object() }, { "a", Json::array() } });
    const Json cases[] = { document, Json::array(), Json("text"), Json(0) };
    for (const Json& value : cases) {
        const PackedJson packed(value);
        EXPECT_FALSE(packed.isEmpty());
        EXPECT_EQ(packed.unpack().dump(-1, ' ', false, Json::error_handler_t::replace),
                  value.dump(-1, ' ', false, Json::error_handler_t::replace));
        EXPECT_EQ(packed.unpack(), value);
    }
    // Key order survives: the document's own order, not sorted.
    EXPECT_EQ(PackedJson(document).unpack().begin().key(), "zeta");
}

TEST(PackedJson, NothingPackedUnpacksToNull)
{
    const PackedJson none;
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(none.unpack().is_null());
}

TEST(PackedJson, AProfileOfManyNodesIsKeptInASmallPartOfItsMessagePackSize)
{
    Json proxies = Json::array();
    for (int i = 0; i < 5000; ++i) {
        proxies.push_back({ { "name", "node " + std::to_string(i) },
                            { "type", i % 2 ? "vmess" : "trojan" },
                            { "server", "127.0.0.1" },
                            { "port", 20000 + i },
                            { "password", "node-secret-" + std::to_string(i) },
                            { "udp", true } });
    }
    const Json profile { { "proxies", proxies } };
    const PackedJson packed(profile);
    EXPECT_LT(packed.byteSize() * 5, Json::to_msgpack(profile).size());
    EXPECT_EQ(packed.unpack(), profile);
}
