// The SOCKS fallback through a real microsocks when the panel resets every
// direct connection (it accepts only the proxy's outgoing address), and the
// direct-dead marks that make later requests go to the proxy at once.

#include "boardsdk/board_exceptions.h"
#include "boardsdk/direct_reachability.h"
#include "boardsdk/http_service.h"
#include "sdk_fixture.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::boardsdk;
using kestivo::test::await;

namespace {

const QString kPanelAnswerPath = QStringLiteral("/passport/auth/token2Login?verify=nothing");
// microsocks binds its outgoing connections here; the panel lets only this peer in.
const QString kProxyEgress = QStringLiteral("127.0.0.3");

struct ProxyCase {
    const char* name;
    QStringList microsocksArgs;
    QString userPart;
};

class SocksFallback : public ::testing::TestWithParam<ProxyCase> {
protected:
    void SetUp() override { DirectReachability::reset(); }
    void TearDown() override { DirectReachability::reset(); }
};

TEST_P(SocksFallback, DirectRefusedGoesThroughTheProxyAndSticks)
{
    test::Microsocks socks(QStringList { "-b", kProxyEgress } + GetParam().microsocksArgs);
    test::SimPanel panel({ "--allow-from", kProxyEgress });
    HttpConfig config;
    config.fallbackProxyUrl = QStringLiteral("socks5://") + GetParam().userPart + QStringLiteral("127.0.0.1:")
        + QString::number(socks.port());
    test::LogCapture log;
    auto service = test::makeService(panel.url(), false, {}, config);
    ASSERT_TRUE(test::waitUntil([&] { return service->fallbackProxy().settings().has_value(); }));

    try {
        await(service->getRequest(kPanelAnswerPath));
        FAIL();
    } catch (const ApiException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("令牌有误")) << "the panel answered through the proxy";
    }
    const QString key = QStringLiteral("127.0.0.1:%1").arg(panel.port());
    EXPECT_TRUE(DirectReachability::isMarked(key));
    EXPECT_TRUE(log.contains(QStringLiteral("[METRIC:fallback_triggered]")));
    EXPECT_FALSE(log.contains(QStringLiteral("p@ss"))) << "proxy passwords never reach the log";

    // While marked, the next request goes to the proxy without trying direct.
    log.lines.clear();
    EXPECT_THROW(await(service->postRequest(QStringLiteral("/passport/auth/login"), Json::object())), ApiException);
    EXPECT_FALSE(log.contains(QStringLiteral("[METRIC:fallback_triggered]")));
    EXPECT_TRUE(log.contains(QStringLiteral("走了兜底代理")));
}

INSTANTIATE_TEST_SUITE_P(
    Microsocks, SocksFallback,
    ::testing::Values(ProxyCase { "open", {}, {} },
                      ProxyCase { "withPassword", { "-u", "kuser", "-P", "p@ss" }, QStringLiteral("kuser:p%40ss@") }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SocksFallbackRefusals, NoFallbackWithoutProxyOrForAnUncertainPost)
{
    DirectReachability::reset();
    test::SimPanel panel({ "--allow-from", kProxyEgress });
    // No proxy: the reset reaches the caller as a network failure.
    EXPECT_THROW(await(test::makeService(panel.url())->getRequest(kPanelAnswerPath)), NetworkException);

    // A POST whose delivery is unclear is never replayed through the proxy.
    test::Microsocks socks({ "-b", kProxyEgress });
    HttpConfig config;
    config.fallbackProxyUrl = QStringLiteral("socks5h://127.0.0.1:%1").arg(socks.port());
    auto service = test::makeService(panel.url(), false, {}, config);
    ASSERT_TRUE(test::waitUntil([&] { return service->fallbackProxy().settings().has_value(); }));
    EXPECT_THROW(await(service->postRequest(QStringLiteral("/passport/auth/register"), Json::object())),
                 NetworkException);
    EXPECT_EQ(panel.panelRequests(), 0);

    // A proxy whose port is out of range switches the fallback off.
    config.fallbackProxyUrl = QStringLiteral("socks5://127.0.0.1:70000");
    auto unusable = test::makeService(panel.url(), false, {}, config);
    test::spin(std::chrono::milliseconds(100));
    EXPECT_FALSE(unusable->fallbackProxy().settings());
    EXPECT_FALSE(unusable->fallbackProxy().verificationPending());
}

} // namespace
