#include "account/services/endpoint_failover.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace kestivo::account;

namespace {

class EndpointFailoverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        breaker.clock = [this] { return now; };
        breaker.jitter = [this] { return jitter; };
    }
    void fail(const QString& url, int times)
    {
        for (int i = 0; i < times; ++i)
            breaker.recordFailure(url);
    }

    EndpointFailover breaker;
    qint64 now = 1'000'000;
    double jitter = 1.0;
};

TEST_F(EndpointFailoverTest, UnseenEndpointIsHealthyAvailableAndUnmeasured)
{
    EXPECT_EQ(breaker.stateOf("https://a"), EndpointState::healthy);
    EXPECT_TRUE(breaker.isAvailable("https://a"));
    EXPECT_EQ(breaker.healthRank("https://a"), 0);
    EXPECT_FALSE(breaker.latencyOf("https://a"));
}

TEST_F(EndpointFailoverTest, BackoffGrowsWithEveryFailureWithinJitterAndCap)
{
    // failures, jitter, expected open time in ms
    struct Row {
        int failures;
        double jitter;
        qint64 openMs;
    };
    const Row rows[] = {
        { 3, 0.8, 4000 },       { 3, 1.19999, 6000 },    { 4, 1.0, 10000 },   { 5, 0.8, 16000 },
        { 6, 1.2, 48000 },      { 7, 1.0, 80000 },       { 8, 0.8, 128000 },  { 9, 0.8, 240000 },
        { 9, 1.19999, 300000 }, { 30, 1.19999, 300000 }, { 60, 0.8, 240000 },
    };
    for (const Row& row : rows) {
        EndpointFailover fresh;
        fresh.clock = [this] { return now; };
        fresh.jitter = [&row] { return row.jitter; };
        for (int i = 0; i < row.failures; ++i)
            fresh.recordFailure("e");
        SCOPED_TRACE(testing::Message() << row.failures << " failures, jitter " << row.jitter);
        now += row.openMs - 1;
        EXPECT_EQ(fresh.stateOf("e"), EndpointState::open);
        EXPECT_FALSE(fresh.isAvailable("e"));
        now += 1;
        EXPECT_EQ(fresh.stateOf("e"), EndpointState::halfOpen);
        now = 1'000'000;
    }
}

TEST_F(EndpointFailoverTest, FailuresDegradeThenOpenAndASuccessHeals)
{
    breaker.recordSuccess("e", 120);
    fail("e", 2);
    EXPECT_EQ(breaker.stateOf("e"), EndpointState::degraded);
    EXPECT_TRUE(breaker.isAvailable("e"));
    EXPECT_EQ(breaker.healthRank("e"), 1);
    fail("e", 1);
    EXPECT_EQ(breaker.stateOf("e"), EndpointState::open);
    EXPECT_EQ(breaker.healthRank("e"), 3);
    now += 5000;
    EXPECT_EQ(breaker.stateOf("e"), EndpointState::halfOpen);
    EXPECT_TRUE(breaker.isAvailable("e"));
    EXPECT_EQ(breaker.healthRank("e"), 2);
    // A failure while half-open reopens it for the next, longer time.
    fail("e", 1);
    now += 9999;
    EXPECT_EQ(breaker.stateOf("e"), EndpointState::open);
    breaker.recordSuccess("e");
    EXPECT_EQ(breaker.stateOf("e"), EndpointState::healthy);
    EXPECT_EQ(breaker.latencyOf("e"), 120);
    breaker.recordSuccess("e", 80);
    EXPECT_EQ(breaker.latencyOf("e"), 80);
}

TEST_F(EndpointFailoverTest, PicksHealthiestThenFastestAndUnmeasuredLastInOrder)
{
    breaker.recordSuccess("slow", 300);
    breaker.recordSuccess("fast", 40);
    fail("degraded", 1);
    breaker.recordSuccess("degraded", std::nullopt);
    fail("degraded", 1);
    EXPECT_EQ(breaker.pickNext({ "degraded", "new1", "slow", "new2", "fast" }, {}), QString("fast"));
    EXPECT_EQ(breaker.pickNext({ "degraded", "new1", "slow", "new2" }, {}), QString("slow"));
    EXPECT_EQ(breaker.pickNext({ "degraded", "new1", "new2" }, {}), QString("new1"));
    EXPECT_EQ(breaker.pickNext({ "degraded", "new2", "new1" }, { "new2" }), QString("new1"));
    EXPECT_EQ(breaker.pickNext({ "degraded" }, {}), QString("degraded"));
    // Half-open comes after degraded.
    fail("half", 3);
    now += 6001;
    EXPECT_EQ(breaker.pickNext({ "half", "degraded" }, {}), QString("degraded"));
    EXPECT_EQ(breaker.pickNext({ "half" }, {}), QString("half"));
}

TEST_F(EndpointFailoverTest, AllExcludedGivesNoneAndAllOpenGivesTheFirstToRecover)
{
    EXPECT_FALSE(breaker.pickNext({ "a", "b" }, { "a", "b" }));
    EXPECT_FALSE(breaker.pickNext({}, {}));
    fail("a", 4); // 10 s
    fail("b", 3); // 5 s
    const auto pick = breaker.pickNext({ "a", "b" }, {});
    ASSERT_TRUE(pick);
    EXPECT_EQ(*pick, QString("b"));
    EXPECT_FALSE(breaker.isAvailable(*pick));
}

} // namespace
