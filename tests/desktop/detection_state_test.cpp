/*
 * Checks when DetectionState looks up the exit's IP information, what it publishes and when it
 * reports the exit as unreachable. Time comes from a ManualScheduler, so delays and retries happen
 * just when a test advances the clock, while replies from the loopback HTTP servers arrive in real
 * time and are waited for. Each test sets `checkIp` to script the answers, calls make(), and then
 * alternates startCheck() with clock steps.
 */
#include "desktop/detection_state.h"

#include "common/async/completer.h"
#include "state/managers/request.h"
#include "support/async_test.h"
#include "support/manual_scheduler.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;
using namespace std::chrono_literals;

namespace {

// An IP-information service on loopback that answers every GET the same way.
struct IpServiceStandIn {
    // The route's handler captures `this` to count requests, so an object must stay at its address
    // once built. The test with four of them keeps each behind a unique_ptr for this reason.
    QHttpServer server;
    quint16 port = 0;
    int requests = 0;
    // Without an answer every request gets status 500, which plays a service that is reachable but
    // failing.
    explicit IpServiceStandIn(std::optional<QByteArray> answer)
    {
        server.route("/", [this, answer](const QHttpServerRequest&) {
            ++requests;
            if (!answer)
                return QHttpServerResponse(QHttpServerResponder::StatusCode::InternalServerError);
            return QHttpServerResponse("application/json", *answer);
        });
        // No port is named, so the system picks a free one and test runs do not collide.
        port = server.listen(QHostAddress::LocalHost);
    }
    IpService service() const
    {
        return { QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)), IpAnswerForm::countryCode };
    }
};

struct Detection {
    ManualScheduler clock;
    bool connected = true;
    bool physical = true;
    int callbacks = 0;
    // Set by the test before a check runs. The lambda stays stored here while its coroutine is
    // suspended, which keeps its captures valid.
    std::function<QCoro::Task<Result<IpInfo>>(CancelToken)> checkIp;
    // Declared last so that it is destroyed first, while the clock and the flags it uses still
    // exist.
    std::unique_ptr<DetectionState> detection;

    // The services capture `this` and read the flags at each call, so a test may change
    // `connected` halfway through. The object must not be moved after this.
    void make()
    {
        DetectionState::Services services {
            .initialized = [] { return true; },
            .connected = [this] { return connected; },
            .checkIp = [this](CancelToken token) { return checkIp(std::move(token)); },
            .hasPhysicalNetwork = [this]() -> QCoro::Task<bool> { co_return physical; },
        };
        detection = std::make_unique<DetectionState>(services, clock);
        detection->setUnreachableCallback([this]() -> QCoro::Task<> {
            ++callbacks;
            co_return;
        });
    }
    NetworkDetectionState state() { return detection->state()->get(); }
};

TEST(DetectionState, ABurstOfStartsRunsOneCheckAfterTheLast)
{
    Detection d;
    int checks = 0;
    d.checkIp = [&checks](CancelToken) -> QCoro::Task<Result<IpInfo>> {
        ++checks;
        co_return Result<IpInfo>::success(IpInfo(QStringLiteral("203.0.113.9"), QStringLiteral("JP")));
    };
    d.make();
    EXPECT_TRUE(d.state().isLoading);
    // The last start is at 800 ms and the loop ends at 1000 ms. Another 999 ms makes 1199 ms since
    // that start, and the next millisecond completes the 1200 ms delay, so each start begins the
    // delay anew.
    for (int i = 0; i < 5; ++i) {
        d.detection->startCheck();
        d.clock.advance(200ms);
    }
    d.clock.advance(999ms);
    EXPECT_EQ(checks, 0);
    d.clock.advance(1ms);
    EXPECT_EQ(checks, 1);
    EXPECT_FALSE(d.state().isLoading);
    EXPECT_FALSE(d.state().isTesting);
    ASSERT_TRUE(d.state().ipInfo);
    EXPECT_EQ(d.state().ipInfo->countryCode(), QStringLiteral("JP"));
    EXPECT_TRUE(d.detection->exitConfirmed());
}

TEST(DetectionState, WithEveryServiceFailingWhileConnectedTheGuardIsToldAndTwoRetriesFollow)
{
    std::vector<std::unique_ptr<IpServiceStandIn>> services;
    QList<IpService> table;
    for (int i = 0; i < 4; ++i) {
        services.push_back(std::make_unique<IpServiceStandIn>(std::nullopt));
        table.append(services.back()->service());
    }
    auto requests = [&services] {
        int sum = 0;
        for (const auto& s : services)
            sum += s->requests;
        return sum;
    };
    Request ipRequest;
    ipRequest.setIpServices(table);
    Detection d;
    int checks = 0;
    d.checkIp = [&](CancelToken token) -> QCoro::Task<Result<IpInfo>> {
        ++checks;
        co_return co_await ipRequest.checkIp(std::move(token));
    };
    d.make();
    // The requests take real time while the manual clock stands still, so the end of a check is
    // recognised by the callback count.
    auto settled
        = [&](int expectedCallbacks) { return waitUntil([&] { return d.callbacks == expectedCallbacks; }, 30s); };

    d.detection->startCheck();
    d.clock.advance(1200ms);
    ASSERT_TRUE(settled(1));
    // Every one of the four services was asked once before the check gave up. Three checks make
    // the 12 requests expected at the end.
    EXPECT_EQ(requests(), 4);
    EXPECT_TRUE(d.detection->exitUnreachable());
    // The failure is known, but the loading display remains for another 300 ms before it gives way
    // to an empty result.
    EXPECT_TRUE(d.state().isLoading);
    d.clock.advance(300ms);
    EXPECT_FALSE(d.state().isLoading);
    EXPECT_FALSE(d.state().ipInfo);

    // 300 ms have already passed since the check, so this step reaches 19,999 ms and the next one
    // exactly 20 s.
    d.clock.advance(19700ms - 1ms);
    EXPECT_EQ(checks, 1);
    d.clock.advance(1ms);
    ASSERT_TRUE(settled(2)) << "retry 20 s after the first check";
    d.clock.advance(60s);
    ASSERT_TRUE(settled(3)) << "retry 60 s after the second";
    // A long stretch without a fourth check shows that the retries end after two.
    d.clock.advance(10min);
    spin(100ms);
    EXPECT_EQ(checks, 3);
    EXPECT_EQ(requests(), 12);
}

TEST(DetectionState, WithoutAPhysicalNetworkNobodyIsToldButTheRetriesStillRun)
{
    Detection d;
    // With the machine itself offline, a failed check says nothing about the exit, so the callback
    // stays silent and exitUnreachable() stays false.
    d.physical = false;
    int checks = 0;
    d.checkIp = [&checks](CancelToken) -> QCoro::Task<Result<IpInfo>> {
        ++checks;
        co_return Result<IpInfo> {};
    };
    d.make();
    d.detection->startCheck();
    d.clock.advance(1200ms);
    d.clock.advance(20s);
    d.clock.advance(60s);
    d.clock.advance(10min);
    EXPECT_EQ(checks, 3);
    EXPECT_EQ(d.callbacks, 0);
    EXPECT_FALSE(d.detection->exitUnreachable());
}

TEST(DetectionState, DisconnectedWithAKnownExitTheSecondCheckDoesNothing)
{
    Detection d;
    d.connected = false;
    int checks = 0;
    d.checkIp = [&checks](CancelToken) -> QCoro::Task<Result<IpInfo>> {
        ++checks;
        co_return Result<IpInfo>::success(IpInfo(QStringLiteral("198.51.100.1"), QStringLiteral("DE")));
    };
    d.make();
    d.detection->startCheck();
    d.clock.advance(1200ms);
    // The address found by the first check is still known and there is no connection, so this
    // start leads to no new request. Once connected, the check runs again, because an address
    // found while disconnected does not confirm the exit.
    d.detection->startCheck();
    d.clock.advance(1200ms);
    EXPECT_EQ(checks, 1);
    EXPECT_FALSE(d.detection->exitConfirmed()) << "found while disconnected";
    d.connected = true;
    d.detection->startCheck();
    d.clock.advance(1200ms);
    EXPECT_EQ(checks, 2);
}

TEST(DetectionState, AnAnswerOfASupersededCheckIsNeverPublished)
{
    Detection d;
    QList<std::shared_ptr<Completer<Result<IpInfo>>>> pending;
    QList<CancelToken> tokens;
    d.checkIp = [&](CancelToken token) -> QCoro::Task<Result<IpInfo>> {
        auto answer = Completer<Result<IpInfo>>::create();
        pending.append(answer);
        tokens.append(token);
        // The check stays suspended until the test completes it, so the test decides the order in
        // which the answers arrive.
        co_return co_await answer->future();
    };
    d.make();
    QList<NetworkDetectionState> seen;
    auto watching = reactive::watch(d.detection->state(),
                                    [&seen](const auto&, const NetworkDetectionState& s) { seen.append(s); });
    d.detection->startCheck();
    d.clock.advance(1200ms);
    d.detection->startCheck();
    d.clock.advance(1200ms);
    ASSERT_EQ(pending.size(), 2);
    EXPECT_TRUE(tokens[0].isCancelled());
    // The outdated check answers first, when no newer result exists yet. It must still be dropped,
    // since its token was cancelled by the second start.
    pending[0]->complete(Result<IpInfo>::success(IpInfo(QStringLiteral("192.0.2.1"), QStringLiteral("US"))));
    pending[1]->complete(Result<IpInfo>::success(IpInfo(QStringLiteral("192.0.2.2"), QStringLiteral("SG"))));
    // Looks through every state that was published, because a wrong address shown briefly would be
    // gone from the final state.
    for (const auto& s : seen) {
        if (s.ipInfo) {
            EXPECT_EQ(s.ipInfo->ip(), QStringLiteral("192.0.2.2"));
        }
    }
    ASSERT_TRUE(d.state().ipInfo);
    EXPECT_EQ(d.state().ipInfo->countryCode(), QStringLiteral("SG"));
}

TEST(DetectionState, ACancelledCheckKeepsTheLoadingDisplay)
{
    Detection d;
    d.checkIp = [](CancelToken) -> QCoro::Task<Result<IpInfo>> {
        co_return Result<IpInfo>::error(QStringLiteral("cancelled"));
    };
    d.make();
    d.detection->startCheck();
    d.clock.advance(1200ms);
    // Goes well past the 300 ms after which a failed check would end the loading display, so a
    // cancelled check is shown to be treated differently from a failed one.
    d.clock.advance(1s);
    EXPECT_TRUE(d.state().isLoading);
    EXPECT_FALSE(d.state().isTesting);
    EXPECT_EQ(d.callbacks, 0);
}

} // namespace
