// The transport against answers that are slow, redirected, oversized or
// hostile, with the default time-outs where they matter.

#include "boardsdk/board_exceptions.h"
#include "boardsdk/http_service.h"
#include "sdk_fixture.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::boardsdk;
using kestivo::test::await;

namespace {

const QString kPanelAnswerPath = QStringLiteral("/passport/auth/token2Login?verify=nothing");

/// A transport with the default time-outs (connect 10 s, receive 30 s).
std::shared_ptr<HttpService> serviceWithDefaults(const QString& baseUrl, HttpService::NextUrlProvider next = {})
{
    HttpService::Options options;
    options.baseUrl = baseUrl;
    options.apiPrefix = QStringLiteral("/api/v1");
    options.nextUrlProvider = std::move(next);
    options.tokenManager = std::make_shared<TokenManager>();
    return await(HttpService::create(std::move(options)));
}

TEST(TransportTimers, GetAnsweredAfterTheConnectTimeOutSucceeds)
{
    // The connection is up at once; the panel takes longer than the connect
    // time-out to answer, which is the receive time-out's business.
    test::SimPanel panel({ "--mode", "slow", "--delay-ms", "12000" });
    int asked = 0;
    auto service = serviceWithDefaults(panel.url(), [&]() -> QCoro::Task<std::optional<QString>> {
        ++asked;
        co_return std::nullopt;
    });
    const Json answer = await(service->getRequest(QStringLiteral("/guest/comm/config")));
    EXPECT_EQ(answer.value("success", false), true);
    EXPECT_EQ(asked, 0) << "a working address is not given up";
    EXPECT_EQ(panel.panelRequests(), 1) << "the GET is not repeated";
}

} // namespace
