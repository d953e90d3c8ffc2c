// The panel client provider and its readiness guard against stand-in panels.

#include "../config/board_log_capture.h"
#include "../config/oss_fixture.h"
#include "account/config/board_config.h"
#include "account/panel/panel_endpoint.h"
#include "account/services/api_fallback_injector.h"
#include "account/services/board_sdk_provider.h"
#include "account/services/oss_mode_manager.h"
#include "account/services/sdk_ready_guard.h"
#include "common/api_fallback.h"
#include "common/build_values.h"
#include "support/async_test.h"
#include "support/qt_printers.h"
#include "support/secure_store_fixture.h"

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;
using namespace std::chrono_literals;

namespace {

const QString kKey = QStringLiteral("Provider-Key_0123456789abcdefghi");

TEST(PanelEndpoint, KeysCompareHostAndNonDefaultPort)
{
    const std::pair<const char*, const char*> rows[] = {
        { "https://Panel.Example./api/v1?x=1#f", "panel.example" },
        { "panel.example:443", "panel.example" },
        { "http://panel.example:80/", "panel.example" },
        { "http://panel.example:8080", "panel.example:8080" },
        { "https://user:pw@[2001:DB8::1]:8443/x", "[2001:db8::1]:8443" },
        { "  Not A Host  ", "not a host" },
    };
    for (const auto& [url, key] : rows)
        EXPECT_EQ(panelEndpointKey(url), QString(key)) << url;

    const QStringList panels { "https://a.example", "b.example:8443" };
    EXPECT_TRUE(panelListAllows({}, "https://anything"));
    EXPECT_TRUE(panelListContains(panels, "HTTPS://A.EXAMPLE/path"));
    EXPECT_FALSE(panelListContains(panels, "https://b.example"));
    EXPECT_EQ(resolveRebuildDomain("https://old.example", panels, { "https://x.example", "https://b.example:8443" }),
              "https://b.example:8443");
    EXPECT_EQ(resolveRebuildDomain("https://old.example", panels, { "https://x.example" }), "https://old.example");
    EXPECT_EQ(resolveRebuildDomain("https://old.example", {}, { "https://a.example" }), "https://old.example");
    EXPECT_EQ(BoardSdkProvider::extractType("{name: a, \"type\": \"ss\"}\n- {type: vmess}"), "2 个: ss/vmess");
    EXPECT_EQ(BoardSdkProvider::extractType("name: a"), "?");
}

class BoardSdkProviderTest : public test::AccountFixture {
protected:
    void SetUp() override
    {
        test::AccountFixture::SetUp();
        BuildValues::instance().set(QStringLiteral("XOR_KEY"), kKey);
        OssModeManager::currentMode = 0;
        BoardConfig::reset();
        ApiFallback::resetForTests();
        await(DataProtection::instance().load());
        provider().invalidate();
        domains = std::make_shared<MemoryPanelDomainState>();
        provider().setDomainState(domains);
    }
    void TearDown() override
    {
        provider().invalidate();
        boardsdk::BoardSDK::instance().dispose();
        provider().setDomainState(nullptr);
        SdkReadyGuard::limit = 10s;
        BoardConfig::reset();
        ApiFallback::resetForTests();
        test::AccountFixture::TearDown();
    }
    static BoardSdkProvider& provider() { return BoardSdkProvider::instance(); }

    /// BoardConfig on the stand-in's custom document listing the panels.
    void configure(const QStringList& panels, const QString& proxy = {}, const QString& type = "v2board")
    {
        setDocument(panels, proxy, type);
        ConfigSettings settings = ConfigSettings::fallback();
        settings.provider = QStringLiteral("v2board");
        settings.remoteConfig.sources << RemoteSourceConfig { "s", oss.document("custom"), {}, {}, {} };
        await(BoardConfig::initialize(settings));
        await(BoardConfig::refresh());
    }
    void setDocument(const QStringList& panels, const QString& proxy, const QString& type)
    {
        Json list = Json::array();
        for (const auto& panel : panels)
            list.push_back(Json { { "url", panel.toStdString() }, { "description", "p" } });
        oss.setCustom(Json { { "panelType", type.toStdString() },
                             { "panels", { { type.toStdString(), list } } },
                             { "contact", { { "api_proxy_url", proxy.toStdString() } } } });
    }

    test::OssStandIn oss;
    std::shared_ptr<MemoryPanelDomainState> domains;
};

TEST_F(BoardSdkProviderTest, BuildsOnTheFirstPanelAndFailsWithoutOne)
{
    test::BoardLogCapture log;
    configure({ oss.url() });
    boardsdk::BoardSDK* sdk = await(provider().read());
    ASSERT_TRUE(sdk->isInitialized());
    EXPECT_EQ(sdk->currentBaseUrl(), oss.url());
    EXPECT_TRUE(log.anyContains("[BoardSdkProvider] 降级使用第一个面板URL: "));
    // The fallback proxy is the loopback inbound with its credentials.
    EXPECT_TRUE(log.anyContains("OSS 没配内置代理"));
    // The provider hands out the same build until it is invalidated.
    EXPECT_EQ(await(provider().read()), sdk);

    provider().invalidate();
    EXPECT_FALSE(sdk->isInitialized());
    BoardConfig::reset();
    try {
        await(provider().read());
        ADD_FAILURE() << "built without a panel";
    } catch (const BoardConfigNotInitialized&) { }
}

TEST_F(BoardSdkProviderTest, ASelectedDomainOutsideTheListMovesToAReachableOne)
{
    test::OssStandIn second;
    configure({ second.url() });
    domains->setCurrentDomain(oss.url());
    domains->setReachableDomains({ DomainRacingResult { "http://127.0.0.1:1", false, {}, 5 },
                                   DomainRacingResult { second.url(), false, {}, 9 } });
    EXPECT_EQ(await(provider().read())->currentBaseUrl(), second.url());
}

TEST_F(BoardSdkProviderTest, ConfigurationChangesPatchTheProxyInPlaceOrRebuild)
{
    configure({ oss.url() });
    boardsdk::BoardSDK* sdk = await(provider().read());
    test::BoardLogCapture log;

    // Only the built-in proxy changed: updated in place.
    setDocument({ oss.url() }, "socks5://u:p@127.0.0.1:1080", "v2board");
    await(BoardConfig::refresh());
    ASSERT_TRUE(test::waitUntil([&] { return log.anyContains("已原地更新兜底代理,不重建 SDK"); }));
    EXPECT_TRUE(provider().hasBuild());
    EXPECT_TRUE(sdk->isInitialized());

    // Only the panel addresses moved: nothing to do.
    test::OssStandIn other;
    setDocument({ oss.url(), other.url() }, "socks5://u:p@127.0.0.1:1080", "v2board");
    await(BoardConfig::refresh());
    ASSERT_TRUE(test::waitUntil([&] { return log.anyContains("不影响 SDK"); }));
    EXPECT_TRUE(provider().hasBuild());

    // A new panel kind: invalidated, rebuilt on the next read.
    setDocument({ oss.url() }, "socks5://u:p@127.0.0.1:1080", "xboard");
    await(BoardConfig::refresh());
    ASSERT_TRUE(test::waitUntil([&] { return !provider().hasBuild(); }));
    EXPECT_FALSE(sdk->isInitialized());
    EXPECT_EQ(await(provider().read())->panelType(), boardsdk::PanelType::xboard);
}

TEST_F(BoardSdkProviderTest, AnOvertakenBuildNeverInitialisesTheClient)
{
    // No panel yet: the build waits for a slow remote configuration.
    ConfigSettings settings = ConfigSettings::fallback();
    settings.provider = QStringLiteral("v2board");
    settings.remoteConfig.sources << RemoteSourceConfig { "s", oss.document("full", kKey, 1500), {}, {}, {} };
    await(BoardConfig::initialize(settings));

    std::optional<bool> superseded;
    auto first = [&]() -> QCoro::Task<> {
        try {
            co_await provider().read();
            superseded = false;
        } catch (const SdkBuildSuperseded&) {
            superseded = true;
        }
    };
    auto running = first();
    test::spin(200ms);
    provider().invalidate();
    ASSERT_TRUE(test::waitUntil([&] { return superseded.has_value(); }, 10s));
    EXPECT_TRUE(*superseded);
    EXPECT_FALSE(boardsdk::BoardSDK::instance().isInitialized());
    EXPECT_TRUE(await(provider().read())->isInitialized());
}

TEST_F(BoardSdkProviderTest, RequestsFailOverToTheHealthiestReachableEndpoint)
{
    const QString down = QStringLiteral("http://127.0.0.1:%1").arg(test::closedPort());
    configure({ down, oss.url() });
    domains->setCurrentDomain(down);
    domains->setReachableDomains({ DomainRacingResult { oss.url(), false, {}, 12 } });
    boardsdk::BoardSDK* sdk = await(provider().read());
    EXPECT_EQ(sdk->currentBaseUrl(), down);
    test::BoardLogCapture log;
    const Json reply = await(sdk->httpService()->getRequest("/guest/comm/config"));
    EXPECT_TRUE(reply.is_object());
    EXPECT_EQ(sdk->currentBaseUrl(), oss.url());
    EXPECT_TRUE(log.anyContains("故障转移(健康感知)→ "));
}

TEST_F(BoardSdkProviderTest, ReadinessGuard)
{
    SdkReadyGuard::limit = 400ms;
    // Nothing builds the client: the polling guard gives up.
    EXPECT_THROW(await(ensureSdkReadyByPolling()), SdkNotReadyException);
    // The provider guard builds it.
    configure({ oss.url() });
    await(ensureSdkReady());
    EXPECT_TRUE(boardsdk::BoardSDK::instance().isInitialized());
    test::BoardLogCapture log;
    await(ensureSdkReadyFromWidget());
    await(ensureSdkReadyByPolling());
    EXPECT_TRUE(log.lines().isEmpty());
    // A build that fails leaves the guard with its own error.
    provider().invalidate();
    BoardConfig::reset();
    EXPECT_THROW(await(ensureSdkReadyFromWidget()), SdkNotReadyException);
    EXPECT_TRUE(log.anyContains("boardSdkProvider 重建失败/超时: "));
}

} // namespace
