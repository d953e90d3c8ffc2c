#include "core/facade/traffic_baseline.h"

#include <gtest/gtest.h>

namespace kestivo {
namespace {

TEST(TrafficBaseline, CountsFromTheBaselineAndFromZeroForANewCore)
{
    TrafficBaseline baseline;
    const struct {
        bool reset;
        qint64 up, down;
        qint64 sinceUp, sinceDown;
    } readings[] = {
        { false, 100, 200, 100, 200 }, // no baseline yet: the core's own totals
        { true, 150, 260, 0, 0 }, // a reset: this reading is the baseline
        { false, 180, 300, 30, 40 },   { false, 10, 20, 10, 20 }, // totals fell: a new core, counted from zero
        { false, 15, 25, 15, 25 },
    };
    for (const auto& r : readings) {
        if (r.reset)
            baseline.reset();
        EXPECT_EQ(baseline.reading(r.up, r.down), std::make_pair(r.sinceUp, r.sinceDown)) << r.up << "/" << r.down;
    }
}

} // namespace
} // namespace kestivo
