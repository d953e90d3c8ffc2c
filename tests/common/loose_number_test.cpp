// Tolerant number and time readers, and the record codecs built on them.

#include "common/loose_number.h"
#include "common/record_codecs.h"

#include <gtest/gtest.h>

using namespace kestivo;

namespace {

TEST(LooseNumber, IntegerReaderTakesNumbersAndDecimalTextOnly)
{
    const std::vector<std::pair<Json, std::optional<qint64>>> cases {
        { Json(), std::nullopt },
        { Json(42), 42 },
        { Json(7.9), 7 },
        { Json(-7.9), -7 },
        { Json(1.5e9), 1500000000 },
        { Json("123"), 123 },
        { Json(" 12 "), 12 },
        { Json("12.5"), std::nullopt },
        { Json("abc"), std::nullopt },
        { Json(""), std::nullopt },
        { Json(true), std::nullopt },
        { Json(1e300), std::nullopt },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(parseInt(input), expected) << input.dump();
}

TEST(LooseNumber, RealReaderAndCents)
{
    EXPECT_EQ(parseDouble(Json("2.5")), 2.5);
    EXPECT_EQ(parseDouble(Json(3)), 3.0);
    EXPECT_FALSE(parseDouble(Json("")));
    EXPECT_FALSE(parseDouble(Json::array()));
    EXPECT_EQ(parseDoubleOrZero(Json("x")), 0.0);

    // Amounts in hundredths stay whole; a fraction of a cent rounds half away from zero.
    EXPECT_EQ(parseCents(Json(1999)), 1999);
    EXPECT_EQ(parseCents(Json("1999")), 1999);
    EXPECT_EQ(parseCents(Json(12.5)), 13);
    EXPECT_EQ(parseCents(Json(-12.5)), -13);
    EXPECT_EQ(parseCents(Json("letters")), std::nullopt);
    EXPECT_EQ(parseCents(Json(true)), std::nullopt);
}

TEST(LooseNumber, UnixSecondsAreLocalAndWriteBackTruncated)
{
    const auto fromNumber = fromLooseUnix(Json(1700000000));
    ASSERT_TRUE(fromNumber);
    EXPECT_EQ(fromLooseUnix(Json("1700000000")), fromNumber);
    EXPECT_FALSE(fromNumber->isUtc());
    EXPECT_EQ(fromNumber->toQDateTime().toSecsSinceEpoch(), 1700000000);
    EXPECT_EQ(fromLooseUnix(Json(0))->microsecondsSinceEpoch(), 0);
    // Seconds whose microseconds would overflow are no date at all.
    EXPECT_EQ(fromLooseUnix(Json(9'300'000'000'000LL)), std::nullopt);
    EXPECT_EQ(fromLooseUnix(Json("-9300000000000")), std::nullopt);
    EXPECT_TRUE(fromLooseUnix(Json(9'000'000'000'000LL)));
    EXPECT_FALSE(fromLooseUnix(Json()));
    EXPECT_EQ(toUnixTimestamp(DateTime::fromMicrosecondsSinceEpoch(1999999)), 1);
    EXPECT_EQ(toUnixTimestamp(DateTime::fromMicrosecondsSinceEpoch(-1500000)), -1);
    EXPECT_EQ(toUnixTimestamp(std::optional<DateTime>()), std::nullopt);
}

TEST(LooseNumber, FlagCodecs)
{
    using Flag = record::IntFlagCodec<>;
    EXPECT_TRUE(Flag::read(Json(1)));
    EXPECT_TRUE(Flag::read(Json(true)));
    for (const Json& no : { Json(2), Json("1"), Json(1.0), Json(0), Json::object() })
        EXPECT_FALSE(Flag::read(no)) << no.dump();
    EXPECT_EQ(Flag::write(true), Json(1));
    EXPECT_EQ((record::IntFlagCodec<bool, false>::write(true)), Json(true));
    EXPECT_EQ((record::IntFlagCodec<std::optional<bool>, false>::write(std::nullopt)), Json());

    using Text = record::TextFlagCodec;
    for (const Json& yes : { Json(1), Json("1"), Json(true), Json("TRUE") })
        EXPECT_TRUE(Text::read(yes)) << yes.dump();
    for (const Json& no : { Json(0), Json("0"), Json(2), Json("yes"), Json(1.5) })
        EXPECT_FALSE(Text::read(no)) << no.dump();
}

TEST(LooseNumber, StrictTimeCodecRefusesText)
{
    using Strict = record::UnixTimeCodec<DateTime, false>;
    EXPECT_EQ(Strict::read(Json(1700000000.7)), fromUnixTimestamp(1700000000));
    EXPECT_THROW(Strict::read(Json("1700000000")), std::invalid_argument);
    EXPECT_EQ(Strict::write(fromUnixTimestamp(5)), Json(5));
}

TEST(RecordCodecs, AnIdIsAWholeNumberNeverACutOne)
{
    using Id = record::WholeIdCodec<qint64>;
    using OptionalId = record::WholeIdCodec<std::optional<qint64>>;
    EXPECT_EQ(Id::read(Json(41)), 41);
    EXPECT_EQ(Id::read(Json(2.0)), 2);
    EXPECT_EQ(OptionalId::read(Json()), std::nullopt);
    EXPECT_EQ(OptionalId::read(Json(7)), 7);
    for (const Json& bad : { Json(1.5), Json(-0.5), Json(1e300), Json("1"), Json(true) }) {
        EXPECT_THROW(Id::read(bad), std::invalid_argument) << bad.dump();
        EXPECT_THROW(OptionalId::read(bad), std::invalid_argument) << bad.dump();
    }
}

} // namespace
