// The transport against answers that are slow, redirected, oversized or
// hostile, with the default time-outs where they matter.

#include "boardsdk/board_exceptions.h"
#include "boardsdk/board_sdk.h"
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

class TransportRedirects : public ::testing::Test {
protected:
    void SetUp() override
    {
        storage = std::make_shared<test::MemoryTokenStorage>();
        TokenManager::setStorage(storage);
        tokens = std::make_shared<TokenManager>();
        await(tokens->saveToken(QStringLiteral("secret-token")));
    }
    void TearDown() override { TokenManager::setStorage(nullptr); }

    std::shared_ptr<test::MemoryTokenStorage> storage;
    std::shared_ptr<TokenManager> tokens;
};

TEST_F(TransportRedirects, AnotherOriginGetsNeitherTokenNorPassword)
{
    test::SimPanel panel;
    test::SimPanel elsewhere;
    auto service = test::makeService(panel.url(), false, {}, {}, tokens);
    const Json moved { { "Location", (elsewhere.url() + "/api/v1/user/info").toStdString() } };
    panel.stub(QStringLiteral("/user/info"), Json::object(), 302, moved);
    try {
        await(service->getRequest(QStringLiteral("/user/info")));
        FAIL() << "a redirect to another origin is not followed";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.code(), 302);
    }

    const Json login { { "Location", (elsewhere.url() + "/api/v1/passport/auth/login").toStdString() } };
    panel.stub(QStringLiteral("/passport/auth/login"), Json::object(), 307, login);
    const int before = panel.panelRequests();
    EXPECT_THROW(await(service->postRequest(QStringLiteral("/passport/auth/login"),
                                            Json { { "email", "demo@kestivo.test" }, { "password", "pw" } },
                                            Json { { "_replay_safe", true } })),
                 ApiException);
    EXPECT_EQ(panel.panelRequests(), before + 1) << "the POST went out once";
    EXPECT_EQ(elsewhere.panelRequests(), 0) << "nothing reached the other origin";
}

TEST_F(TransportRedirects, SameOriginRedirectIsFollowedWithTheToken)
{
    test::SimPanel panel;
    auto service = test::makeService(panel.url(), false, {}, {}, tokens);
    const Json moved { { "Location", "/api/v1/guest/comm/config" } };
    panel.stub(QStringLiteral("/user/old-config"), Json::object(), 301, moved);
    const Json answer = await(service->getRequest(QStringLiteral("/user/old-config")));
    EXPECT_TRUE(answer.at("data").is_object());
    EXPECT_EQ(panel.lastRequest(QStringLiteral("/guest/comm/config")).value("authorization", ""), "secret-token");
}

class SdkDispose : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        storage = std::make_shared<test::MemoryTokenStorage>();
        TokenManager::setStorage(storage);
        panel = std::make_unique<test::SimPanel>();
        test::initSdk(panel->url(), QStringLiteral("v2board"));
        ASSERT_TRUE(
            await(sdk.loginWithCredentials(QStringLiteral("demo@kestivo.test"), QStringLiteral("demo-pass-1"))));
    }
    void TearDown() override
    {
        sdk.dispose();
        TokenManager::setStorage(nullptr);
    }

    std::shared_ptr<test::MemoryTokenStorage> storage;
    std::unique_ptr<test::SimPanel> panel;
    BoardSDK& sdk = BoardSDK::instance();
};

TEST_P(SdkDispose, RequestsInFlightOutliveTheApiObjects)
{
    const bool graceful = GetParam();
    panel->control(QStringLiteral("/_sim/mode?set=slow&delay_ms=500"));
    bool finished = false;
    bool answered = false;
    auto request = [](UserApi& api, bool* finished, bool* answered) -> QCoro::Task<> {
        try {
            const UserModel user = co_await api.getUserInfo();
            *answered = user.email == QStringLiteral("demo@kestivo.test");
        } catch (const BoardException&) { }
        *finished = true;
    }(sdk.user(), &finished, &answered);
    // The account layer's rebuild: dispose, then initialise again at once.
    sdk.dispose(graceful);
    test::initSdk(panel->url(), QStringLiteral("xboard"));
    ASSERT_TRUE(test::waitUntil([&] { return finished; }, std::chrono::seconds(10)));
    EXPECT_EQ(answered, graceful) << "a graceful dispose lets the request finish; an immediate one cuts it";
    test::spin(std::chrono::milliseconds(50));
}

INSTANTIATE_TEST_SUITE_P(Both, SdkDispose, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? std::string("graceful") : std::string("atOnce"); });

} // namespace
