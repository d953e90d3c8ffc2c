// Reading one string member of a JSON object without building the document:
// the same answer a parsed document gives, for wrappers, look-alikes and
// malformed text.

#include "common/json_string_member.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace kestivo;

// The cases cover which member counts, how its value is decoded, and what makes the whole text
// count as unreadable. Any of the latter yields no value, even when the wanted member came first
// and was well formed.
TEST(JsonStringMember, AnswersAsAParsedDocumentWould)
{
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> expected;
    };
    // Seventy arrays inside one another sit beyond the limit of 64 used in the loop and within the
    // 80 used at the end.
    const std::string deep = std::string(70, '[') + std::string(70, ']');
    const Case cases[] = {
        { "the wrapper", R"({"data":"ZUVIabc"})", "ZUVIabc" },
        { "among other members", R"({"code":0,"list":[1,{"data":"inner"}],"data":"outer","x":{}})", "outer" },
        { "escapes decoded", R"({"data":"a\"b\\c\u4e2d"})", "a\"b\\c\xe4\xb8\xad" },
        { "the last of repeated members", R"({"data":1,"data":"second"})", "second" },
        { "a later non-string wins too", R"({"data":"first","data":null})", std::nullopt },
        { "not a string", R"({"data":{"data":"x"}})", std::nullopt },
        { "only nested", R"({"a":{"data":"x"}})", std::nullopt },
        { "absent", R"({"datum":"x"})", std::nullopt },
        { "an array", R"(["data","x"])", std::nullopt },
        { "a bare string", R"("data")", std::nullopt },
        { "truncated", R"({"data":"x")", std::nullopt },
        { "trailing text", R"({"data":"x"} tail)", std::nullopt },
        { "invalid UTF-8", "{\"data\":\"\xff\"}", std::nullopt },
        { "nested past the limit", R"({"data":"x","d":)" + deep + "}", std::nullopt },
        { "empty", "", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(jsonStringMember(c.text, "data", 64), c.expected) << c.name;
    // The same text succeeds once the limit is raised to 80, which shows that the refusal above
    // came from the depth and not from the brackets being malformed.
    EXPECT_EQ(jsonStringMember(R"({"data":"x","d":)" + deep + "}", "data", 80), "x") << "within a wider limit";
}
