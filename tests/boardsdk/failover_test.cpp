// Failover across stand-in panels that are down, slow, answering 502 or a
// CDN's 429 page, and the error texts that reach the caller.

#include "boardsdk/board_exceptions.h"
#include "boardsdk/http_service.h"
#include "boardsdk/server_clock.h"
#include "common/async/flow_await.h"
#include "sdk_fixture.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::boardsdk;
using kestivo::test::await;

namespace {

const QString kPanelAnswerPath = QStringLiteral("/passport/auth/token2Login?verify=nothing");

/// Hands out the candidates in order, counting the calls.
struct Candidates {
    QStringList urls;
    int calls = 0;
    int delayMs = 0;
    HttpService::NextUrlProvider provider()
    {
        return [this]() -> QCoro::Task<std::optional<QString>> {
            ++calls;
            if (delayMs > 0)
                co_await sleepFor(std::chrono::milliseconds(delayMs));
            if (urls.isEmpty())
                co_return std::nullopt;
            co_return urls.takeFirst();
        };
    }
};

QString downUrl()
{
    return QStringLiteral("http://127.0.0.1:%1").arg(test::unusedPort());
}

TEST(Failover, MovesPastDownSlowAndBadGatewayToTheAnsweringPanel)
{
    test::SimPanel slow({ "--mode", "slow", "--delay-ms", "4000" });
    test::SimPanel bad({ "--mode", "bad-gateway" });
    test::SimPanel good;
    Candidates candidates { { slow.url() + "/", bad.url(), good.url() } };
    test::LogCapture log;
    auto service = test::makeService(downUrl(), false, candidates.provider());
    try {
        await(service->getRequest(kPanelAnswerPath));
        FAIL() << "the good panel answers this path with its own error";
    } catch (const ApiException& e) {
        // V2Board's refusal: a server error with its message, which stops the cascade.
        EXPECT_EQ(e.message(), QStringLiteral("令牌有误"));
        EXPECT_EQ(e.code(), 500);
    }
    EXPECT_EQ(candidates.calls, 3);
    EXPECT_EQ(service->currentBaseUrl(), good.url());
    EXPECT_TRUE(log.contains(QStringLiteral("换域名×3")));
    EXPECT_FALSE(log.contains(QStringLiteral("nothing"))) << "query strings stay out of the log";
}

TEST(Failover, WhatMayMoveAndWhatMayNot)
{
    test::SimPanel bad({ "--mode", "bad-gateway" });
    test::SimPanel cdnLimit({ "--mode", "rate-limit" });
    test::SimPanel good;
    {
        // A POST that met a 502 is not resent elsewhere, even when replay-safe.
        Candidates candidates { { good.url() } };
        auto service = test::makeService(bad.url(), false, candidates.provider());
        try {
            await(service->postRequest(QStringLiteral("/passport/auth/login"), Json::object(),
                                       Json { { "_replay_safe", true } }));
            FAIL();
        } catch (const ApiException& e) {
            EXPECT_EQ(e.code(), 502);
            EXPECT_EQ(e.message(), QStringLiteral("服务器繁忙或暂时不可用,请稍后重试;若持续出现,请联系客服"));
        }
        EXPECT_EQ(candidates.calls, 0);
    }
    {
        // A 429 page from something in front of the panel moves.
        Candidates candidates { { good.url() } };
        auto service = test::makeService(cdnLimit.url(), false, candidates.provider());
        EXPECT_THROW(await(service->getRequest(kPanelAnswerPath)), ApiException);
        EXPECT_EQ(service->currentBaseUrl(), good.url());
    }
    {
        // Three switches at most, then the caller sees the failure.
        test::SimPanel bad2({ "--mode", "bad-gateway" });
        Candidates candidates { { bad2.url(), bad.url(), bad2.url(), good.url() } };
        auto service = test::makeService(bad.url(), false, candidates.provider());
        try {
            await(service->getRequest(kPanelAnswerPath));
            FAIL();
        } catch (const ApiException& e) {
            EXPECT_EQ(e.code(), 502);
        }
        EXPECT_EQ(candidates.calls, 3);
    }
    {
        // A request past its 45 s budget is not moved again.
        Candidates candidates { { good.url() } };
        auto service = test::makeService(downUrl(), false, candidates.provider());
        Json spent { { "_started_ms", HttpService::monoMs() - 46000 } };
        EXPECT_THROW(await(service->getRequest(kPanelAnswerPath, spent)), NetworkException);
        EXPECT_EQ(candidates.calls, 0);
    }
}

TEST(Failover, PanelRefusalWithServerErrorStatusStaysPut)
{
    // V2Board refuses business requests with 500 and its own message: the
    // panel has answered, so the address is not at fault.
    test::SimPanel panel;
    test::SimPanel other;
    Candidates candidates { { other.url() } };
    auto service = test::makeService(panel.url(), false, candidates.provider());
    try {
        await(service->getRequest(kPanelAnswerPath));
        FAIL();
    } catch (const ApiException& e) {
        EXPECT_EQ(e.code(), 500);
        EXPECT_EQ(e.message(), QStringLiteral("令牌有误"));
    }
    EXPECT_EQ(candidates.calls, 0);
    EXPECT_EQ(service->currentBaseUrl(), panel.url());
    EXPECT_EQ(other.panelRequests(), 0);
}

TEST(Failover, GatewayErrorMovesEvenWithAJsonMessage)
{
    // 502 and 504 come from a gateway in front of the panel, never from the
    // panel itself; API gateways write them as JSON with a "message".
    for (const int status : { 502, 504 }) {
        test::SimPanel front;
        test::SimPanel other;
        front.stub(QStringLiteral("/user/info"),
                   Json { { "message", "An invalid response was received from the upstream server" } }, status);
        Candidates candidates { { other.url() } };
        auto service = test::makeService(front.url(), false, candidates.provider());
        EXPECT_THROW(await(service->getRequest(QStringLiteral("/user/info"))), ApiException);
        EXPECT_EQ(candidates.calls, 1) << status;
        EXPECT_EQ(service->currentBaseUrl(), other.url()) << status;
    }
}

TEST(Failover, BurstOfFailuresAsksForOneCandidate)
{
    test::SimPanel good;
    Candidates candidates { { good.url(), downUrl() }, 0, 200 };
    auto service = test::makeService(downUrl(), false, candidates.provider());
    int answered = 0;
    int finished = 0;
    std::vector<QCoro::Task<>> requests;
    for (int i = 0; i < 10; ++i) {
        requests.push_back([](std::shared_ptr<HttpService> service, int* answered, int* finished) -> QCoro::Task<> {
            try {
                co_await service->getRequest(kPanelAnswerPath);
            } catch (const ApiException& e) {
                if (e.message() == QStringLiteral("令牌有误"))
                    ++*answered;
            } catch (...) { }
            ++*finished;
        }(service, &answered, &finished));
    }
    ASSERT_TRUE(test::waitUntil([&] { return finished == 10; }, std::chrono::seconds(10)));
    EXPECT_EQ(answered, 10);
    EXPECT_EQ(candidates.calls, 1);
}

TEST(PanelErrors, ShapesReachTheCallerAsReadableExceptions)
{
    test::SimPanel blocked({ "--mode", "html-error" });
    auto service = test::makeService(blocked.url());
    try {
        await(service->getRequest(QStringLiteral("/user/info")));
        FAIL();
    } catch (const ApiException& e) {
        EXPECT_EQ(e.code(), 403);
        EXPECT_EQ(e.message(),
                  QStringLiteral("服务器返回异常(可能被 CDN 拦截或网络中间设备干扰),请稍后重试或联系客服"));
    }
    // Panels answer an expired sign-in with 403 and JSON; a 401 from anything is an authorisation failure.
    test::SimPanel unauthorised({ "--mode", "unauthorized" });
    try {
        await(test::makeService(unauthorised.url())->getRequest(QStringLiteral("/user/info")));
        FAIL();
    } catch (const ApiException& e) {
        EXPECT_EQ(e.code(), 403);
        EXPECT_EQ(e.message(), QStringLiteral("未登录或登陆已过期"));
    }
    test::SimPanel panel;
    panel.stub(QStringLiteral("/user/info"), Json { { "message", "Unauthenticated." } }, 401);
    EXPECT_THROW(await(test::makeService(panel.url())->getRequest(QStringLiteral("/user/info"))), AuthException);

    auto down = test::makeService(downUrl());
    EXPECT_THROW(await(down->getRequest(QStringLiteral("/user/info"))), NetworkException);
}

TEST(PanelErrors, DateHeaderCorrectsTheClock)
{
    ServerClock::resetForTesting();
    test::SimPanel near({ "--clock-skew", "20" });
    EXPECT_THROW(await(test::makeService(near.url())->getRequest(kPanelAnswerPath)), ApiException);
    EXPECT_EQ(ServerClock::skewMs(), 0);
    test::SimPanel far({ "--clock-skew", "45" });
    EXPECT_THROW(await(test::makeService(far.url())->getRequest(kPanelAnswerPath)), ApiException);
    EXPECT_NEAR(double(ServerClock::skewMs()), 45000.0, 1500.0);
    ServerClock::resetForTesting();
}

} // namespace
