// The core's replies as JSON: bounded in nesting, and in values by their
// size, so that the lists of a large profile still read while a short reply
// of tiny values does not.

#include "common/json_reader.h"
#include "core/mihomo/core_http_client.h"

#include <gtest/gtest.h>

#include <string>

using namespace kestivo;

namespace {

HttpResponse replyOf(std::string body)
{
    HttpResponse response;
    response.status = 200;
    response.body = QByteArray::fromStdString(body);
    return response;
}

/// A JSON list of `count` copies of the item.
std::string listOf(size_t count, const std::string& item)
{
    std::string text = "[";
    text.reserve(count * (item.size() + 1) + 2);
    for (size_t i = 0; i < count; ++i) {
        if (i)
            text += ',';
        text += item;
    }
    return text + "]";
}

} // namespace

TEST(CoreReplyJson, BoundedInNestingAndInValuesBySize)
{
    const std::string rules = R"({"rules":[{"type":"Match","proxy":"DIRECT"}]})";
    const auto small = replyOf(rules).json();
    ASSERT_TRUE(small);
    EXPECT_EQ(small->dump(), rules);
    EXPECT_FALSE(replyOf(std::string(200000, '[') + std::string(200000, ']')).json()) << "nested past any reply";
    EXPECT_FALSE(replyOf(listOf(kMaxJsonValues, "0")).json()) << "two megabytes of tiny values";

    // The lists of a large profile: more values than a panel answer may hold,
    // in a reply large enough to carry them.
    const auto list = replyOf(listOf(kMaxJsonValues + 1000, "1234567890")).json();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), kMaxJsonValues + 1000);
}
