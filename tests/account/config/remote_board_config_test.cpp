#include "account/config/board_config.h"
#include "account/config/remote_board_config.h"
#include "account/services/oss_mode_manager.h"
#include "pipeline/clash_setup_pipeline.h"

#include "../../pipeline/clash_fixture.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::test;
using account::BoardConfig;
using account::RemoteBoardConfig;

namespace {

account::ConfigSettings offlineSettings()
{
    auto settings = account::ConfigSettings::fallback();
    settings.remoteConfig.sources
        = { account::RemoteSourceConfig { QStringLiteral("s"), QStringLiteral("http://127.0.0.1:9/x"), {}, {}, {} } };
    return settings;
}

} // namespace

TEST(RemoteBoardConfig, APipelineRunCarriesTheAppliedDocument)
{
    BoardConfig::reset();
    account::OssModeManager::currentMode = 0;
    RemoteBoardConfig view;
    EXPECT_FALSE(view.isInitialized());
    EXPECT_THROW(view.allPanelUrls(), std::logic_error);

    await(BoardConfig::initialize(offlineSettings()));
    await(BoardConfig::loadParsedConfig(Json::parse(R"({
        "panels": {"Zuvi": [{"url": "https://panel.example", "description": "p"}]},
        "contact": {"api_proxy_url": "socks5://u:p@127.0.0.1:1080"},
        "geox_url": {"geosite": "https://remote.example/geosite.dat", "geoip": " "},
        "node_line_keep": ["=hk direct"]})")));
    EXPECT_TRUE(view.isReady());
    EXPECT_EQ(view.allPanelUrls(), QStringList { QStringLiteral("https://panel.example") });

    PipelineHarness h;
    h.writeProfile("p1",
                   "proxies: [{name: HK, type: socks5, server: a, port: 1}, {name: 'HK direct', type: socks5, "
                   "server: c, port: 1}]\n");
    h.line->line = NodeLine { QStringLiteral("Line"), QStringLiteral("entry.example") };
    PipelineServices services { .network = quietNetwork() };
    services.homeDir = h.home.path();
    services.boardConfig = std::make_shared<RemoteBoardConfig>();
    services.profileReader = h.reader;
    services.nodeLine = h.line;
    services.proxyChains = h.chains;
    services.log = h.log.fn();
    ClashSetupPipeline pipeline(services);

    const auto params = await(pipeline.getSetupParams(h.configWith("p1"), {}));
    EXPECT_EQ(params.config["geox-url"]["geosite"], "https://remote.example/geosite.dat");
    EXPECT_EQ(h.line->kept, (QList<bool> { false, true }));
    // A remote API proxy makes the app's own panel traffic go direct.
    EXPECT_TRUE(h.log.contains(QStringLiteral("[rules] 本 App 访问面板直连")));
    BoardConfig::reset();
}
