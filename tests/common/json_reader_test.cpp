// The reader of outside JSON: the value nlohmann's parser gives (order,
// repeated keys, numbers, errors), and its refusals of text past its bounds.

#include "common/json_reader.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

using namespace kestivo;

namespace {

/// An object of n members "k0".."k<n-1>", then the extra members as written.
std::string wideObject(int n, const std::string& extra = {})
{
    // The extra text must bring its own leading comma and needs at least one member before it: n =
    // 2 with ,"z":0 gives {"k0":0,"k1":1,"z":0}.
    std::string text = "{";
    for (int i = 0; i < n; ++i)
        text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    return text + extra + "}";
}

// The array itself counts as a value too, so this text holds count + 1 values for the limits
// below.
std::string zeros(size_t count)
{
    std::string text = "[";
    text.reserve(2 * count + 2);
    for (size_t i = 0; i < count; ++i)
        text += i ? ",0" : "0";
    return text + "]";
}

} // namespace

TEST(JsonReader, ReadsWhatNlohmannReads)
{
    // Nothing here states an expected result: nlohmann's parser is run on each text and its value,
    // or its error, is the measure. A row can therefore be added without working out the answer.
    const std::vector<std::string> texts = {
        R"({"b":1,"a":2,"c":{"z":[1,2.5,-3,true,false,null,"x"],"y":{},"w":[]}})",
        R"({"a":1,"b":2,"a":{"x":[1]}})",
        R"([{"a":1,"a":2},{"a":3}])",
        // Past the few members searched in order: the repeats go through the index.
        wideObject(40, R"(,"k3":"again","k39":{"n":1},"new":true,"k0":null)"),
        wideObject(3000, R"(,"k1500":[1,2],"k2999":"last")"),
        R"([18446744073709551615,-9223372036854775808,9223372036854775807,1e308,-0.0,0])",
        R"(["\u00e9\ud83d\ude00","tab\there","\"q\"\\"])",
        "\xEF\xBB\xBF {\"bom\":1}\r\n",
        R"("just text")",
        "42",
        "null",
        // Not JSON: the same exception for each.
        R"({"a":1,})",
        R"({"a" 1})",
        "[1,2",
        "{} tail",
        R"({"a":1}{"b":2})",
        "",
        R"(["\ud800"])",
        "[\"\xff\"]",
        "[1e999]",
    };
    for (const std::string& text : texts) {
        Json expected;
        // Zero stands for "parsed", as the library's error ids start at 101.
        int expectedError = 0;
        try {
            expected = Json::parse(text);
        } catch (const Json::exception& e) {
            expectedError = e.id;
        }
        if (expectedError != 0) {
            try {
                readJson(text);
                // Reached when readJson accepts a text the library refuses.
                ADD_FAILURE() << "read: " << text;
            } catch (const Json::exception& e) {
                EXPECT_EQ(e.id, expectedError) << text;
            }
            EXPECT_EQ(readJsonOrNothing(text), std::nullopt) << text;
            continue;
        }
        const Json got = readJson(text);
        EXPECT_EQ(got, expected) << text;
        // The same members in the same order, numbers of the same kinds.
        EXPECT_EQ(got.dump(), expected.dump()) << text;
        EXPECT_EQ(readJsonOrNothing(text).value_or(Json("absent")), expected) << text;
    }
}

TEST(JsonReader, RepeatedKeyKeepsItsFirstPlaceAndLastValue)
{
    const Json small = readJson(R"({"a":1,"b":2,"a":{"x":1}})");
    EXPECT_EQ(small.dump(), R"({"a":{"x":1},"b":2})");

    // k7 appears three times, first in its numbered place and then on both sides of "z". The
    // object ends up with 100 + 1 members, k7 still eighth with the last value given, and "z" at
    // the end although a k7 was written after it.
    const Json wide = readJson(wideObject(100, R"(,"k7":"seven","z":0,"k7":"7")"));
    ASSERT_EQ(wide.size(), 101u);
    auto it = wide.begin();
    std::advance(it, 7);
    EXPECT_EQ(it.key(), "k7");
    EXPECT_EQ(it.value(), "7");
    EXPECT_EQ((--wide.end()).key(), "z");
}

// Each text goes through both entry points, which must agree: where readJson throws,
// readJsonOrNothing gives no value. The exception type matters, because too large and too deep are
// told apart.
TEST(JsonReader, RefusesTextPastItsBounds)
{
    struct Case {
        const char* name;
        std::string text;
        JsonLimits limits;
        enum { read, tooLarge, tooDeep } outcome;
    };
    const std::string nested = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
    // The loop starts at 1 since the first {} is already written. That makes kMaxJsonValues empty
    // objects, and the array around them is the one value too many.
    std::string tinyValues = "[{}";
    for (size_t i = 1; i < kMaxJsonValues; ++i)
        tinyValues += ",{}";
    tinyValues += "]";
    // Limits are given as depth, then values; empty braces take the defaults. Containers count
    // along with what they hold: [1,2,3,4] is five values, and {"a":{"b":[]}} is three, one over
    // its limit of two. A repeated member counts each time, though just one remains in the result:
    // the object plus two makes three.
    const Case cases[] = {
        { "values at the bound", "[1,2,3,4]", { kMaxJsonDepth, 5 }, Case::read },
        { "one value past it", "[1,2,3,4,5]", { kMaxJsonDepth, 5 }, Case::tooLarge },
        { "members and containers count", R"({"a":{"b":[]}})", { kMaxJsonDepth, 2 }, Case::tooLarge },
        { "repeated members count", R"({"a":1,"a":2})", { kMaxJsonDepth, 2 }, Case::tooLarge },
        { "the default bound", zeros(kMaxJsonValues - 1), {}, Case::read },
        { "past the default bound", zeros(kMaxJsonValues), {}, Case::tooLarge },
        { "tiny values past the default bound", tinyValues, {}, Case::tooLarge },
        { "nesting at the default bound", nested, {}, Case::read },
        { "one level deeper", "[" + nested + "]", {}, Case::tooDeep },
        { "a depth of one", "[1,{}]", { 1, kMaxJsonValues }, Case::tooDeep },
        { "a scalar has no depth", "1", { 0, kMaxJsonValues }, Case::read },
        // Refused when the bound is reached, before the text turns out broken.
        { "200,000 open brackets", std::string(200000, '['), {}, Case::tooDeep },
        { "deep inside an object", R"({"a":)" + std::string(200000, '['), {}, Case::tooDeep },
    };
    for (const Case& c : cases) {
        switch (c.outcome) {
        case Case::read:
            EXPECT_NO_THROW(readJson(c.text, c.limits)) << c.name;
            EXPECT_TRUE(readJsonOrNothing(c.text, c.limits).has_value()) << c.name;
            break;
        case Case::tooLarge:
            EXPECT_THROW(readJson(c.text, c.limits), JsonTooLarge) << c.name;
            EXPECT_EQ(readJsonOrNothing(c.text, c.limits), std::nullopt) << c.name;
            break;
        case Case::tooDeep:
            EXPECT_THROW(readJson(c.text, c.limits), JsonTooDeep) << c.name;
            EXPECT_EQ(readJsonOrNothing(c.text, c.limits), std::nullopt) << c.name;
            break;
        }
    }
}
