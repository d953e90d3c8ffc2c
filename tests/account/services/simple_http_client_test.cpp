// The hedged document client, the kept direct-reachability marks and the
// account layer's User-Agent.

#include "../config/board_log_capture.h"
#include "../config/oss_fixture.h"
#include "account/services/direct_reachability_store.h"
#include "account/services/simple_http_client.h"
#include "account/services/user_agent_config.h"
#include "boardsdk/direct_reachability.h"
#include "common/http_environment.h"
#include "support/async_test.h"
#include "support/qt_printers.h"
#include "support/secure_store_fixture.h"

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;
using namespace std::chrono_literals;

namespace {

class SimpleHttpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimpleHttpClient::hedgeDelay = 300ms;
        SimpleHttpClient::proxyUrlResolver = [this]() -> QCoro::Task<std::optional<QString>> {
            ++asked;
            co_return std::optional<QString>(proxy);
        };
    }
    void TearDown() override
    {
        SimpleHttpClient::hedgeDelay = SimpleHttpClient::kHedgeDelay;
        SimpleHttpClient::proxyUrlResolver = [] { return builtinProxyUrl(); };
    }
    int asked = 0;
    std::optional<QString> proxy;
};

TEST_F(SimpleHttpClientTest, AnAnswerOtherThan200EndsTheFetchWithoutTheProxy)
{
    test::OssStandIn oss;
    proxy = QStringLiteral("socks5://127.0.0.1:1");
    SimpleHttpClient client;
    EXPECT_FALSE(await(client.getString(oss.document("missing"), 5s)));
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(await(client.getString(oss.document("full"), 5s)));
    EXPECT_EQ(asked, 0);
}

TEST_F(SimpleHttpClientTest, WithoutAProxyTheSlowDirectAnswerIsAwaited)
{
    test::OssStandIn oss;
    SimpleHttpClient client;
    const auto text = await(client.getString(oss.document("full", {}, 1200), 5s));
    EXPECT_TRUE(text);
    EXPECT_EQ(asked, 1);
}

TEST_F(SimpleHttpClientTest, ASlowOrFailedDirectPathIsHedgedThroughTheProxy)
{
    test::OssStandIn guarded({ "--allow-from", "127.0.0.2" });
    test::SocksRelay relay("docs", "pa:ss@word", "127.0.0.2");
    proxy = QStringLiteral("socks5://docs:pa%3Ass%40word@127.0.0.1:%1").arg(relay.port());
    SimpleHttpClient client;
    // Refused directly: the proxy is asked at once.
    EXPECT_TRUE(await(client.getString(guarded.document("full"), 5s)));
    EXPECT_EQ(asked, 1);

    // Still pending at the hedge: the proxied copy runs beside it and the
    // first text wins.
    test::OssStandIn slowDirect;
    test::BoardLogCapture log;
    EXPECT_TRUE(await(client.getString(slowDirect.document("full", {}, 1500), 10s)));
    EXPECT_TRUE(log.anyContains("[SimpleHttpClient] 直连迟迟没结果,同时从内置代理取"))
        << log.lines().join("\n").toStdString();
    EXPECT_EQ(asked, 2);
}

TEST(DirectReachabilityStore, MarksSurviveRestartsAndExpiredOnesAreDropped)
{
    QTemporaryDir dir;
    auto store = KeyValueStore::open(dir.filePath("prefs.json"));
    ASSERT_TRUE(store);
    boardsdk::DirectReachability::reset();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    store->setString(
        kDirectDeadKey,
        QString::fromStdString(Json { { "img|old.example", { { "until", now - 1000 }, { "streak", 2 } } },
                                      { "img|new.example", { { "until", now + 60000 }, { "streak", 1 } } } }
                                   .dump()));
    attachDirectReachabilityStore(store);
    EXPECT_FALSE(boardsdk::DirectReachability::isMarked("img|old.example"));
    EXPECT_TRUE(boardsdk::DirectReachability::isMarked("img|new.example"));

    boardsdk::DirectReachability::markDirectDead("img|other.example");
    EXPECT_TRUE(store->getString(kDirectDeadKey)->contains("img|other.example"));
    boardsdk::DirectReachability::reset();
    boardsdk::DirectReachability::clear("img|new.example");
    boardsdk::DirectReachability::clear("img|other.example");
    EXPECT_FALSE(store->getString(kDirectDeadKey) && store->getString(kDirectDeadKey)->contains("example"));
    boardsdk::DirectReachability::onChanged = nullptr;
    boardsdk::DirectReachability::reset();
}

TEST(UserAgentConfigTest, OnlyPrintableAsciiAndTheOverrideWins)
{
    HttpEnvironment environment;
    environment.userAgent = [] { return QStringLiteral("Zuvi/1.0 (中文\t)"); };
    HttpEnvironment::install(environment);
    EXPECT_EQ(UserAgentConfig::get(UserAgentScenario::subscriptionRacing),
              "Zuvi/1.0 (??"
              "?)");
    UserAgentConfig::setOverride(QStringLiteral("zuvi"));
    EXPECT_EQ(UserAgentConfig::get(UserAgentScenario::subscription), "zuvi");
    UserAgentConfig::setOverride(std::nullopt);
    HttpEnvironment::install({});
    EXPECT_EQ(UserAgentConfig::get(UserAgentScenario::subscription), "");
}

} // namespace
