// The document's text type holds the same bytes as std::string in both of
// its forms (inline up to 15 bytes, one heap block past that), across copies,
// moves and growth between the forms, and compares and hashes as std::string
// does, so keys found by either agree.

#include "common/compact_string.h"
#include "common/json.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

using namespace kestivo;

namespace {

/// Texts at and around the inline limit and the first grown blocks, with a
/// zero byte inside so that nothing stops at the first zero.
std::vector<std::string> sampleTexts()
{
    // Lengths 14 to 17 straddle the 15-byte inline limit. The longer ones need a heap block, and
    // 4097 sits one byte past a power of two.
    std::vector<std::string> texts;
    for (std::size_t length : { 0, 1, 14, 15, 16, 17, 31, 32, 33, 100, 4097 }) {
        std::string text;
        // Letters repeat from 'a' to 'z', with the zero byte at index length / 2. Length 15 has it
        // at index 7; length 1 has it at index 0, so that text is a lone zero byte.
        for (std::size_t i = 0; i < length; ++i)
            text.push_back(i == length / 2 ? '\0' : static_cast<char>('a' + i % 26));
        texts.push_back(text);
    }
    return texts;
}

// Checks size, bytes, closing zero, emptiness and capacity together. The ASSERT on the size comes
// first because the later reads rely on it; it leaves only this helper, so the calling test goes
// on. Bytes are compared by explicit length, so a zero in the middle does not cut the comparison
// short.
void expectHolds(const CompactString& value, const std::string& expected)
{
    ASSERT_EQ(value.size(), expected.size());
    EXPECT_EQ(std::string(value.data(), value.size()), expected);
    EXPECT_EQ(value.c_str()[value.size()], '\0') << "no closing zero at length " << expected.size();
    EXPECT_EQ(value.empty(), expected.empty());
    EXPECT_GE(value.capacity(), value.size());
}

} // namespace

TEST(CompactString, IsSixteenBytesAndMovesCheaply)
{
    // These hold at compile time, so a breach stops the build rather than a run. A std::vector
    // moves copyable elements while growing only if their move constructor is noexcept; otherwise
    // it copies them.
    static_assert(sizeof(CompactString) == 16);
    static_assert(std::is_nothrow_move_constructible_v<CompactString>);
    static_assert(std::is_nothrow_move_assignable_v<CompactString>);
    // One member of a JSON object, key and value together, stays at 32 bytes; a larger text type
    // would add to each member.
    static_assert(sizeof(Json::object_t::value_type) == 32);
}

TEST(CompactString, CopiesMovesAndAssignmentsKeepTheBytesInEitherForm)
{
    const auto texts = sampleTexts();
    for (const auto& from : texts) {
        SCOPED_TRACE(from.size());
        const CompactString source(from);
        expectHolds(source, from);

        CompactString copy(source);
        expectHolds(copy, from);
        CompactString moved(std::move(copy));
        expectHolds(moved, from);
        // A moved-from text must be empty here, which is more than std::string promises: there the
        // state is valid but unspecified.
        expectHolds(copy, "");

        // The alias makes source and target the same object. An assignment that dropped its old
        // block before reading the source would lose the bytes, and a self-move that emptied its
        // source would lose them too.
        CompactString& self = moved;
        moved = self;
        expectHolds(moved, from);
        moved = std::move(self);
        expectHolds(moved, from);

        // Each text is assigned over each other one, so the target passes from inline to heap,
        // heap to inline, and between two texts of the same form.
        for (const auto& to : texts) {
            SCOPED_TRACE(to.size());
            CompactString target(to);
            // The same target takes three assignments in turn: a copy of from, then to by move,
            // then from again through a view. Each must replace what the one before left.
            target = source;
            expectHolds(target, from);
            CompactString other(to);
            target = std::move(other);
            expectHolds(target, to);
            target = std::string_view(from);
            expectHolds(target, from);
            CompactString a(from), b(to);
            swap(a, b);
            expectHolds(a, to);
            expectHolds(b, from);
        }
    }
}

TEST(CompactString, GrowsByAppendingAcrossTheInlineLimit)
{
    const auto texts = sampleTexts();
    for (const auto& text : texts) {
        SCOPED_TRACE(text.size());
        CompactString pushed;
        // One byte at a time passes through each smaller size, so the step from 15 to 16 bytes
        // happens inside a push_back.
        for (char c : text)
            pushed.push_back(c);
        expectHolds(pushed, text);

        // A copy of grown text is exact; clearing keeps room for reuse.
        const CompactString copy(pushed);
        expectHolds(copy, text);
        const auto room = pushed.capacity();
        pushed.clear();
        expectHolds(pushed, "");
        EXPECT_EQ(pushed.capacity(), room);
        pushed.append(text.data(), text.size());
        expectHolds(pushed, text);

        // Appending a part of itself, which moves when the block grows.
        CompactString twice(text);
        // The view points into the text's own storage. Doubling 15 bytes gives 30, which leaves
        // the inline form, so the old bytes must be read before their place is given up or
        // overwritten.
        twice.append(std::string_view(twice));
        expectHolds(twice, text + text);

        CompactString resized(text);
        // Growing by 20 fills the new tail with 'x' and always ends past the inline limit, even
        // from the empty text.
        resized.resize(text.size() + 20, 'x');
        expectHolds(resized, text + std::string(20, 'x'));
        // A text of 31 bytes, now 51, is cut to 15 and fits inline again, while one of 100 is cut
        // to 50 and still needs a block. The shrink below must keep the bytes in both cases.
        resized.resize(text.size() / 2);
        expectHolds(resized, text.substr(0, text.size() / 2));
        resized.shrink_to_fit();
        expectHolds(resized, text.substr(0, text.size() / 2));
    }
}

TEST(CompactString, ComparesAndHashesAsStdString)
{
    const auto texts = sampleTexts();
    // These add near misses: "a" against "a" with a trailing zero differs only in length, and the
    // two 16-byte texts differ only in their last byte, past the inline limit.
    const std::vector<std::string> more
        = { "a", "b", "ab", "aa", std::string("a\0", 2), "abcdefghijklmnop", "abcdefghijklmnoq" };
    std::vector<std::string> all = texts;
    all.insert(all.end(), more.begin(), more.end());
    for (const auto& a : all) {
        const CompactString ca(a);
        EXPECT_EQ(std::hash<CompactString> {}(ca), std::hash<std::string> {}(a));
        for (const auto& b : all) {
            const CompactString cb(b);
            EXPECT_EQ(ca == cb, a == b);
            EXPECT_EQ(ca == b, a == b);
            EXPECT_EQ(b == ca, a == b);
            EXPECT_EQ(ca == std::string_view(b), a == b);
            EXPECT_EQ(ca < cb, a < b);
            EXPECT_EQ(ca < b, a < b);
            EXPECT_EQ(b < ca, b < a);
            // Only the sign is compared, as std::string::compare promises no particular magnitude.
            EXPECT_EQ(ca.compare(b) < 0, a.compare(b) < 0);
        }
    }
    EXPECT_TRUE(CompactString("ss") == "ss");
    // A plain literal ends at its first zero, so "ss" counts as two bytes and cannot equal a text
    // of three.
    EXPECT_FALSE(CompactString(std::string("ss\0", 3)) == "ss");
}

TEST(CompactString, SearchesAndConvertsAsStdString)
{
    const std::string text = "vmess://abcdefghijklmnopqrstuvwxyz#name";
    const CompactString value(text);
    EXPECT_EQ(value.find("://"), text.find("://"));
    EXPECT_EQ(value.find('#'), text.find('#'));
    // The last 'a' is the one in "name", at index 36, not the one that opens the alphabet at index
    // 8, so a forward search would give a different answer.
    EXPECT_EQ(value.rfind('a'), text.rfind('a'));
    EXPECT_EQ(value.find("none"), CompactString::npos);
    EXPECT_EQ(value.substr(8, 5), text.substr(8, 5));
    EXPECT_TRUE(value.starts_with("vmess"));
    EXPECT_TRUE(value.ends_with("name"));
    // Copy initialization compiles only while the conversion is implicit, so this line and the
    // string_view below also guard against it becoming explicit.
    const std::string back = value;
    EXPECT_EQ(back, text);
    const std::string_view view = value;
    EXPECT_EQ(view, text);
    EXPECT_EQ("<" + value + ">", "<" + text + ">");
}

TEST(CompactString, JsonKeepsTextsAndKeysThroughParseAndDump)
{
    const std::string longText(300, 'z');
    Json document = Json::object();
    document["type"] = "ss";
    document["a key longer than fifteen"] = longText;
    // The lengths are given because a bare literal would stop at its zero; both texts are 7 bytes
    // with the zero counted.
    document[std::string("nul\0key", 7)] = std::string("in\0side", 7);
    const auto dumped = document.dump();
    EXPECT_EQ(std::string(dumped),
              "{\"type\":\"ss\",\"a key longer than fifteen\":\"" + longText
                  + "\",\"nul\\u0000key\":\"in\\u0000side\"}");
    const Json back = Json::parse(std::string_view(dumped));
    EXPECT_EQ(back, document);
    EXPECT_EQ(back.begin().key(), "type");
    EXPECT_EQ(back.at("a key longer than fifteen").get<std::string>(), longText);
    EXPECT_TRUE(back.contains(std::string_view("type")));
    EXPECT_EQ(back.value("type", std::string()), "ss");
    EXPECT_EQ(back["type"].get<QString>(), QStringLiteral("ss"));
}
