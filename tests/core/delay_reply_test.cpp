/*
 * Checks how a delay reply becomes a whole number of milliseconds, with -1 for anything that is
 * not a usable measurement.
 */
#include "core/facade/delay_reply.h"

#include <gtest/gtest.h>

#include <limits>

namespace kestivo {
namespace {

// Fractions are cut, so 87.9 gives 87, and results below 1 are raised to 1. 4294967296 is 2^32,
// which would wrap to 0 in 32 bits, so large values stop at the int maximum.
TEST(DelayReply, AMeasuredDelayIsAtLeastOneAndAnOddAnswerIsAFailure)
{
    const struct {
        const char* reply;
        int delay;
    } cases[] = {
        { R"({"delay": 123})", 123 },
        { R"({"delay": 87.9})", 87 },
        // Under a millisecond is still a result: 0 would read as "testing".
        { R"({"delay": 0})", 1 },
        { R"({"delay": 0.4})", 1 },
        { R"({"delay": 1e300})", std::numeric_limits<int>::max() },
        { R"({"delay": 4294967296})", std::numeric_limits<int>::max() },
        { R"({"delay": -5})", -1 },
        { R"({"delay": -1e300})", -1 },
        { R"({"delay": "12"})", -1 },
        { R"({"delay": null})", -1 },
        { R"({"message": "An error occurred in the delay test"})", -1 },
        { R"([1, 2])", -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(measuredDelayOf(Json::parse(c.reply)), c.delay) << c.reply;
}

} // namespace
} // namespace kestivo
