#include "support/qt_printers.h"
#include "views/home/traffic_log.h"

#include <gtest/gtest.h>

namespace kestivo::test {
namespace {

TEST(TrafficLogBounds, AHugeReplyKeepsOnlyTheNewestRecordsInOrder)
{
    // A panel reply can hold millions of records; the page shows the newest.
    Json records = Json::array();
    for (int i = 0; i < 50'000; ++i)
        records.push_back(Json { { "record_at", (i * 7919) % 50'000 }, { "u", i }, { "d", "x" } });
    records.push_back(Json { { "record_at", 49'999 }, { "u", -1 } }); // same time as an earlier one
    const QList<TrafficLogEntry> logs = parseTrafficLog(Json { { "data", records } });
    ASSERT_EQ(logs.size(), kMaxTrafficLogEntries);
    for (qsizetype i = 0; i < logs.size(); ++i)
        EXPECT_EQ(logs[i].recordAt.toSecsSinceEpoch(), i == 0 ? 49'999 : 50'000 - i) << i;
    // equal times keep the reply's order
    EXPECT_NE(logs[0].u, -1);
    EXPECT_EQ(logs[1].u, -1);
}

} // namespace
} // namespace kestivo::test
