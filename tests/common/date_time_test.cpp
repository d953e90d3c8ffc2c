/*
 * Checks that date-time texts are read, normalized and written back in fixed forms, and that
 * records built from the field macros agree across their text, JSON, equality and hash. The first
 * test runs a table of inputs through parse and toIso8601String; the second takes one record
 * through each output and back from JSON. They share no state.
 */
#include "common/date_time.h"
#include "common/record.h"

#include <gtest/gtest.h>

using namespace kestivo;

TEST(DateTime, ParsesIsoTexts)
{
    struct Case {
        const char* text;
        const char* iso; // nullptr: not a date-time
    };
    // A text without a zone stays without one, while an offset is converted to UTC: 00:20:30 at
    // +0100 becomes 23:20:30Z on the day before. Digits past the sixth are cut, not rounded, so
    // .123456789 gives .123456. February 30 is refused rather than carried into March.
    const Case cases[] = {
        { "2024-05-01T10:20:30.123456", "2024-05-01T10:20:30.123456" },
        { "2024-05-01 10:20:30", "2024-05-01T10:20:30.000" },
        { "2024-05-01", "2024-05-01T00:00:00.000" },
        { "20240501T102030", "2024-05-01T10:20:30.000" },
        { "2024-05-01T10:20:30.123456789Z", "2024-05-01T10:20:30.123456Z" },
        { "2024-05-01T10:20:30-02:30", "2024-05-01T12:50:30.000Z" },
        { "2024-05-01T00:20:30+0100", "2024-04-30T23:20:30.000Z" },
        { "2024-02-30T10:00:00", nullptr },
        { "2024-05-01T25:00:00", nullptr },
        { "yesterday", nullptr },
        { "", nullptr },
    };
    for (const auto& c : cases) {
        const auto parsed = DateTime::parse(QString::fromLatin1(c.text));
        if (!c.iso) {
            EXPECT_FALSE(parsed) << c.text;
            continue;
        }
        // ASSERT ends the test here, since the next line dereferences the optional.
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->toIso8601String(), QString::fromLatin1(c.iso)) << c.text;
    }
    EXPECT_EQ(DateTime::parse(QStringLiteral("2024-05-01T10:20:30.000001Z"))->toString(),
              QStringLiteral("2024-05-01 10:20:30.000001Z"));
    // One microsecond before the epoch must borrow from the second, minute, day and year.
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(-1, true).toIso8601String(),
              QStringLiteral("1969-12-31T23:59:59.999999Z"));
}

namespace {
struct Timed {
    std::chrono::microseconds every { std::chrono::hours(6) };
    QString token;
    Json extra;
    KESTIVO_RECORD(Timed, KESTIVO_FIELD(every), KESTIVO_REQUIRED_HIDDEN(token), KESTIVO_FIELD(extra))
};
} // namespace

TEST(RecordExtensions, DurationsSecretsAndJsonValues)
{
    // 5400000001 microseconds are 5400 seconds and one microsecond, hence 1:30:00.000001 in the
    // text, while JSON keeps the plain count. The hidden token is missing from the text but
    // present in JSON.
    const Timed t { std::chrono::microseconds(5400000001), QStringLiteral("s3cret"),
                    Json::parse(R"({"a":1,"b":[1]})") };
    EXPECT_EQ(t.toString(), QStringLiteral(R"(Timed(every: 1:30:00.000001, extra: {"a":1,"b":[1]}))"));
    EXPECT_EQ(t.toJson().dump(), R"({"every":5400000001,"token":"s3cret","extra":{"a":1,"b":[1]}})");
    EXPECT_EQ(Timed::fromJson(t.toJson()), t);

    // Key order and 1 against 1.0 do not affect equality, so the hash must ignore them too;
    // otherwise equal records could miss each other in a hash container.
    Timed reordered = t;
    reordered.extra = Json::parse(R"({"b":[1],"a":1.0})");
    EXPECT_EQ(reordered, t);
    EXPECT_EQ(qHash(reordered, 1), qHash(t, 1));
    reordered.token = QStringLiteral("other");
    EXPECT_NE(reordered, t) << "a hidden field still counts for equality";
}
