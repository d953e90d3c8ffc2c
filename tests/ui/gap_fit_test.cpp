#include "ui/gap_fit.h"

#include <gtest/gtest.h>

namespace kestivo {
namespace {

/// A column whose height follows the gaps' share on its next layout, as a
/// positioner's does: `rest` besides gaps of `gaps` at full size.
struct LaidOutColumn {
    GapFit fit;
    qreal rest = 0;
    int layouts = 0;

    void layOut()
    {
        // Each share change brings one more layout; a fit that kept changing
        // would never end this loop.
        for (int i = 0; i < 20; ++i) {
            const qreal before = fit.share();
            fit.setContent(rest + fit.gaps() * fit.share());
            ++layouts;
            if (fit.share() == before)
                return;
        }
    }
};

TEST(GapFit, TheGapsGiveWayOnlyAsFarAsNeededAndNoFurtherThanTheLeastShare)
{
    struct Case {
        const char* what;
        qreal available;
        qreal rest;
        qreal gaps;
        qreal share;
    };
    const Case cases[] = {
        { "room to spare", 800, 500, 100, 1 },
        { "an exact fit", 600, 500, 100, 1 },
        { "half the gaps too many", 550, 500, 100, 0.5 },
        { "more than the gaps can give", 400, 500, 100, 0.3 },
        { "no gaps", 400, 500, 0, 1 },
        { "not laid out yet", 0, 500, 100, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LaidOutColumn column;
        column.rest = c.rest;
        column.fit.setGaps(c.gaps);
        column.fit.setAvailable(c.available);
        column.layOut();
        EXPECT_NEAR(column.fit.share(), c.share, 1e-3);
        EXPECT_LE(column.layouts, 3);
    }
}

TEST(GapFit, FollowsTheSpaceBothWays)
{
    LaidOutColumn column;
    column.rest = 500;
    column.fit.setGaps(100);
    column.fit.setLeast(0.25);
    const std::pair<qreal, qreal> steps[] = { { 700, 1 }, { 560, 0.6 }, { 510, 0.25 }, { 575, 0.75 }, { 900, 1 } };
    for (const auto& [available, share] : steps) {
        SCOPED_TRACE(available);
        column.fit.setAvailable(available);
        column.layOut();
        EXPECT_NEAR(column.fit.share(), share, 1e-3);
        // Laid out at that share, the column fills its space or less.
        EXPECT_LE(column.fit.content(), std::max(available, 500 + 100 * 0.25) + 0.2);
    }
}

} // namespace
} // namespace kestivo
