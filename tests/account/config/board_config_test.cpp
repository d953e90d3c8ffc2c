#include "account/config/board_config.h"
#include "account/config/remote_config_manager.h"
#include "account/services/oss_mode_manager.h"
#include "common/build_values.h"
#include "oss_fixture.h"
#include "support/async_test.h"
#include "support/secure_store_fixture.h"

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;

namespace {

const QString kKey = QStringLiteral("Facade-Key_0123456789abcdefghijk");

class BoardConfigFacade : public test::AccountFixture {
protected:
    void SetUp() override
    {
        test::AccountFixture::SetUp();
        BuildValues::instance().set(QStringLiteral("XOR_KEY"), kKey);
        OssModeManager::currentMode = 0;
        BoardConfig::reset();
    }
    void TearDown() override
    {
        BoardConfig::reset();
        BoardConfig::setDomainRacer(nullptr);
        OssModeManager::currentMode = 0;
        test::AccountFixture::TearDown();
    }

    static ConfigSettings settingsFor(const QStringList& urls)
    {
        ConfigSettings settings = ConfigSettings::fallback();
        settings.provider = QStringLiteral("v2board");
        for (int i = 0; i < urls.size(); ++i)
            settings.remoteConfig.sources
                << RemoteSourceConfig { QStringLiteral("source_%1").arg(i), urls[i], {}, {}, {} };
        return settings;
    }

    test::OssStandIn oss;
};

} // namespace

TEST_F(BoardConfigFacade, BeforeInitialiseOnlyTheDefaults)
{
    EXPECT_THROW(BoardConfig::allPanelUrls(), BoardConfigNotInitialized);
    EXPECT_THROW(BoardConfig::state(), BoardConfigNotInitialized);
    EXPECT_THROW(await(BoardConfig::getFastestSubscriptionUrl(QStringLiteral("t"), false)), BoardConfigNotInitialized);
    EXPECT_EQ(BoardConfig::apiProxyUrl(), QString());
    EXPECT_EQ(BoardConfig::crispEmbedBase(), QStringLiteral("https://client.crisp.chat"));
    EXPECT_TRUE(BoardConfig::isCouponEnabled());
    EXPECT_FALSE(await(BoardConfig::restoreSnapshot()));
    await(BoardConfig::persistSnapshot());

    // Without settings the fallback settings refuse to initialise.
    EXPECT_THROW(await(BoardConfig::initialize()), std::runtime_error);
    EXPECT_FALSE(BoardConfig::isInitialized());
}

TEST_F(BoardConfigFacade, RefreshAppliesChangedDocumentsOnlyAndKeepsTheLastGood)
{
    await(BoardConfig::initialize(settingsFor({ oss.document(QStringLiteral("full"), kKey) })));
    EXPECT_EQ(BoardConfig::state(), ConfigAccessorState::uninitialized);
    EXPECT_EQ(await(BoardConfig::getFastestSubscriptionUrl(QStringLiteral("t"), false)), std::nullopt);

    QObject context;
    int relayed = 0;
    QObject::connect(&BoardConfig::configChangesAcrossResets(), &BoardConfigRelay::changed, &context,
                     [&] { ++relayed; });
    QList<Json> stats;
    BoardConfig::onConfigChange(&context, [&](const Json& s) { stats << s; });
    QList<ConfigAccessorState> states;
    BoardConfig::onStateChange(&context, [&](ConfigAccessorState s) { states << s; });

    await(BoardConfig::refresh());
    await(BoardConfig::refresh()); // the same document again
    test::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(relayed, 1);
    ASSERT_EQ(stats.size(), 1);
    EXPECT_EQ(stats.first().at("panels"), 1);
    EXPECT_EQ(states,
              (QList<ConfigAccessorState> { ConfigAccessorState::loading, ConfigAccessorState::ready,
                                            ConfigAccessorState::loading, ConfigAccessorState::ready }));
    EXPECT_EQ(BoardConfig::state(), ConfigAccessorState::ready);
    EXPECT_EQ(BoardConfig::allPanelUrls(), QStringList { oss.url() });
    EXPECT_EQ(BoardConfig::apiProxyUrl(), QStringLiteral("socks5://relay:relay-secret@127.0.0.1:1080"));
    EXPECT_TRUE(BoardConfig::isCheckinEnabled());
    EXPECT_TRUE(BoardConfig::isCouponEnabled());
    EXPECT_FALSE(BoardConfig::hasCustomerService() && BoardConfig::chatwootWebsiteToken().isEmpty());
    EXPECT_TRUE(BoardConfig::hasCustomerService());
    EXPECT_EQ(BoardConfig::geoxUrl().size(), 1);

    // A document that fails validation leaves the last good one in force.
    const int panelsBefore = BoardConfig::panelList().size();
    BoardConfig::reset();
    await(BoardConfig::initialize(settingsFor({ oss.document(QStringLiteral("custom")) })));
    oss.setCustom(Json {
        { "panels", { { "v2board", Json::array({ { { "url", "https://x.example" }, { "description", "x" } } }) } } } });
    await(BoardConfig::refresh());
    test::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(relayed, 2); // the relay outlives the reset
    oss.setCustom(Json { { "panels", { { "v2board", Json::array({ { { "url", "https://y.example" } } }) } } } });
    EXPECT_THROW(await(BoardConfig::refresh()), std::runtime_error);
    EXPECT_EQ(BoardConfig::state(), ConfigAccessorState::error);
    EXPECT_TRUE(BoardConfig::lastError()->startsWith(
        QStringLiteral("Configuration refresh failed: Failed to process config data: ")));
    EXPECT_EQ(BoardConfig::allPanelUrls(), QStringList { QStringLiteral("https://x.example") });
    EXPECT_EQ(panelsBefore, 1);
}

TEST_F(BoardConfigFacade, SnapshotIsProtectedAndAppliedOfflineAfterARestart)
{
    {
        test::OssStandIn source;
        await(BoardConfig::initialize(settingsFor({ source.document(QStringLiteral("full")) })));
        await(BoardConfig::refresh());
        await(BoardConfig::persistSnapshot());
    }
    const QByteArray raw = readFile(store->path());
    EXPECT_TRUE(raw.contains(BoardConfig::kSnapshotKey));
    for (const char* secret : { "relay-secret", "chatwoot-website-token-0001", "imgbb-api-key-0001", "panels" })
        EXPECT_FALSE(raw.contains(secret)) << secret;

    // A new process: nothing loaded, the source is gone.
    BoardConfig::reset();
    DataProtection::instance().resetForTests();
    await(BoardConfig::initialize(settingsFor({ oss.document(QStringLiteral("missing")) })));
    EXPECT_TRUE(await(BoardConfig::restoreSnapshot()));
    EXPECT_EQ(BoardConfig::panelList().size(), 1);
    EXPECT_EQ(BoardConfig::chatwootWebsiteToken(), QStringLiteral("chatwoot-website-token-0001"));

    // A snapshot of the other source mode is never applied, and goes.
    BoardConfig::reset();
    OssModeManager::currentMode = 1;
    await(BoardConfig::initialize(settingsFor({ oss.document(QStringLiteral("missing")) })));
    EXPECT_FALSE(await(BoardConfig::restoreSnapshot()));
    EXPECT_FALSE(store->containsKey(QString::fromLatin1(BoardConfig::kSnapshotKey)));
    EXPECT_EQ(BoardConfig::panelList().size(), 0);
}

TEST_F(BoardConfigFacade, AnOlderPlainSnapshotIsReadAndRewrittenProtected)
{
    const Json plain { { "data", { { "panel_urls", Json::array({ "https://p.example" }) } } }, { "timestamp", 1 } };
    store->setString(QString::fromLatin1(BoardConfig::kSnapshotKey), QString::fromStdString(plain.dump()));
    await(BoardConfig::initialize(settingsFor({ oss.document(QStringLiteral("missing")) })));
    // A panel address list is applied as the accessor takes it: only a full document restores.
    EXPECT_FALSE(await(BoardConfig::restoreSnapshot()));

    const Json full {
        { "data",
          { { "panels",
              { { "v2board", Json::array({ { { "url", "https://p.example" }, { "description", "p" } } }) } } } } }
    };
    store->setString(QString::fromLatin1(BoardConfig::kSnapshotKey), QString::fromStdString(full.dump()));
    EXPECT_TRUE(await(BoardConfig::restoreSnapshot()));
    EXPECT_TRUE(DataProtection::isProtectedText(*store->getString(QString::fromLatin1(BoardConfig::kSnapshotKey))));
}

TEST_F(BoardConfigFacade, ARefreshOvertakenByAResetTouchesOnlyItsOldAccessor)
{
    await(BoardConfig::initialize(settingsFor({ oss.document(QStringLiteral("full"), kKey, 1500) })));
    test::spin(std::chrono::milliseconds(50)); // relay events queued by earlier tests
    QObject context;
    int relayed = 0;
    QObject::connect(&BoardConfig::configChangesAcrossResets(), &BoardConfigRelay::changed, &context,
                     [&] { ++relayed; });
    int oldChanges = 0;
    BoardConfig::onConfigChange(&context, [&](const Json&) { ++oldChanges; });
    QList<ConfigAccessorState> oldStates;
    BoardConfig::onStateChange(&context, [&](ConfigAccessorState s) { oldStates << s; });

    auto pending = BoardConfig::refresh();
    test::spin(std::chrono::milliseconds(200));
    BoardConfig::reset();
    test::OssStandIn other;
    await(BoardConfig::initialize(settingsFor({ other.document(QStringLiteral("custom")) })));
    await(std::move(pending)); // the old accessor got its document
    test::spin(std::chrono::milliseconds(50));

    EXPECT_EQ(relayed, 0);
    EXPECT_EQ(oldChanges, 0);
    EXPECT_EQ(oldStates, QList<ConfigAccessorState> { ConfigAccessorState::loading });
    EXPECT_EQ(BoardConfig::state(), ConfigAccessorState::uninitialized);
    EXPECT_TRUE(BoardConfig::panelList().isEmpty());
    await(BoardConfig::persistSnapshot());
    EXPECT_FALSE(store->containsKey(QString::fromLatin1(BoardConfig::kSnapshotKey)));

    // The relay goes on with the new accessor.
    other.setCustom(Json { { "panel_urls", Json::array({ "https://p.example" }) } });
    await(BoardConfig::refresh());
    test::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(relayed, 1);
}

TEST_F(BoardConfigFacade, ATamperedSnapshotRestoresNothing)
{
    await(BoardConfig::initialize(settingsFor({ oss.document(QStringLiteral("missing")) })));
    const QString key = QString::fromLatin1(BoardConfig::kSnapshotKey);
    const std::string panels = R"("panels":{"v2board":[{"url":"https://p.example","description":"p"}]})";
    const std::string deep = std::string(300000, '[') + std::string(300000, ']');
    const std::string cases[] = {
        "not json",
        "[1]",
        R"({"data":[]})",
        // Nested far beyond any real document: copying it would run the stack out.
        R"({"data":{)" + panels + R"(,"x":)" + deep + "}}",
        // A mode that no integer holds is not mode 0.
        R"({"data":{)" + panels + R"(},"ossMode":1e300})",
        R"({"data":{)" + panels + R"(},"ossMode":-4294967296})",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text.substr(0, 80));
        store->setString(key, QString::fromStdString(text));
        EXPECT_FALSE(await(BoardConfig::restoreSnapshot()));
        EXPECT_TRUE(BoardConfig::panelList().isEmpty());
    }
}

TEST_F(BoardConfigFacade, FastestSubscriptionAddressDirectOrOnlyThroughSocks)
{
    test::OssStandIn answering;
    // Reached only from 127.0.0.2, which is where the relay connects from.
    test::OssStandIn guarded({ QStringLiteral("--allow-from"), QStringLiteral("127.0.0.2") });
    const QString down = QStringLiteral("http://127.0.0.1:%1").arg(test::closedPort());
    const auto section = [](const QStringList& urls) {
        Json entries = Json::array();
        for (const auto& url : urls)
            entries.push_back({ { "url", url },
                                { "description", "s" },
                                { "endpoints", { { "v1", { { "path", "/sub/{token}" } } } } } });
        return Json { { "urls", entries }, { "enableEncrypt", false } };
    };
    const Json panels { { "v2board", Json::array({ { { "url", "https://p.example" }, { "description", "p" } } }) } };

    await(BoardConfig::initialize(settingsFor({ oss.document(QStringLiteral("custom")) })));
    oss.setCustom(Json { { "panels", panels }, { "subscription", section({ down, answering.url() }) } });
    await(BoardConfig::refresh());
    EXPECT_EQ(await(BoardConfig::getFastestSubscriptionUrl(QStringLiteral("tok"), false)),
              answering.url() + QStringLiteral("/sub/tok?flag=meta"));

    // Without the relay the guarded stand-in cannot be reached at all.
    oss.setCustom(Json { { "panels", panels }, { "subscription", section({ down, guarded.url() }) } });
    await(BoardConfig::refresh());
    EXPECT_EQ(await(BoardConfig::getFastestSubscriptionUrl(QStringLiteral("tok"), false)), std::nullopt);

    test::SocksRelay relay(QStringLiteral("user"), QStringLiteral("pass"), QStringLiteral("127.0.0.2"));
    const QString proxy = QStringLiteral("socks5://user:pass@127.0.0.1:%1").arg(relay.port());
    oss.setCustom(
        Json { { "panels", panels },
               { "proxy", Json::array({ { { "url", proxy }, { "description", "relay" }, { "protocol", "socks5" } } }) },
               { "subscription", section({ down, guarded.url() }) } });
    await(BoardConfig::refresh());
    EXPECT_EQ(BoardConfig::allProxyUrls(), QStringList { proxy });
    EXPECT_EQ(await(BoardConfig::getFastestSubscriptionUrl(QStringLiteral("tok"), false)),
              guarded.url() + QStringLiteral("/sub/tok?flag=meta"));

    // Entries that build to nothing start no race.
    oss.setCustom(
        Json { { "panels", panels },
               { "subscription", Json { { "urls", Json::array({ { { "url", "" }, { "description", "" } } }) } } } });
    await(BoardConfig::refresh());
    EXPECT_EQ(await(BoardConfig::getFastestSubscriptionUrl(QStringLiteral("tok"), true)), std::nullopt);
}

namespace {

/// Records what it is asked to race; nothing answers.
class RecordingRacer : public DomainRacer {
public:
    QCoro::Task<std::optional<DomainRacingResult>> raceSelectFastestDomain(QStringList domains, bool,
                                                                           QStringList proxyUrls) override
    {
        lastDomains = domains;
        lastProxies = proxyUrls;
        co_return std::nullopt;
    }
    QStringList lastDomains;
    QStringList lastProxies;
};

} // namespace

TEST_F(BoardConfigFacade, TheSubscriptionRaceTakesABoundedShareOfAHugeConfiguration)
{
    // A small document naming thousands of addresses and proxies must not
    // start millions of probes.
    Json urls = Json::array();
    for (int i = 0; i < 2000; ++i)
        urls.push_back({ { "url", "https://s" + std::to_string(i) + ".example" }, { "description", "" } });
    Json proxies = Json::array();
    for (int i = 0; i < 500; ++i)
        proxies.push_back({ { "url", "socks5://127.0.0.1:" + std::to_string(1000 + i) },
                            { "description", "" },
                            { "protocol", "socks5" } });
    await(BoardConfig::initialize(settingsFor({ oss.document(QStringLiteral("missing")) })));
    await(BoardConfig::loadParsedConfig(Json { { "proxy", proxies }, { "subscription", { { "urls", urls } } } }));
    auto racer = std::make_shared<RecordingRacer>();
    BoardConfig::setDomainRacer(racer);
    EXPECT_EQ(await(BoardConfig::getFastestSubscriptionUrl(QStringLiteral("t"), false)), std::nullopt);
    ASSERT_EQ(racer->lastDomains.size(), BoardConfig::kMaxRacedSubscriptionUrls);
    EXPECT_EQ(racer->lastDomains.first(), QStringLiteral("https://s0.example"));
    ASSERT_EQ(racer->lastProxies.size(), BoardConfig::kMaxRacedProxies);
    EXPECT_EQ(racer->lastProxies.first(), QStringLiteral("socks5://127.0.0.1:1000"));
}

TEST(FirstAnswerRace, ServerErrorsAreUnreachableAndOtherAnswersWin)
{
    test::OssStandIn failing({ QStringLiteral("--mode"), QStringLiteral("bad-gateway") });
    test::OssStandIn answering;
    EXPECT_EQ(FirstAnswerRacer::buildTestUrl(QStringLiteral("panel.example/"), QStringLiteral("api/v2/")),
              QStringLiteral("https://panel.example/api/v2/guest/comm/config"));

    FirstAnswerRacer racer;
    EXPECT_EQ(await(racer.raceSelectFastestDomain({ failing.url() }, false, {})), std::nullopt);
    const auto winner = await(racer.raceSelectFastestDomain({ failing.url(), answering.url() }, false,
                                                            { QStringLiteral("socks5://127.0.0.1") }));
    ASSERT_TRUE(winner);
    EXPECT_EQ(winner->domain, answering.url());
    EXPECT_FALSE(winner->viaProxy);
    EXPECT_EQ(await(racer.raceSelectFastestDomain({}, true, {})), std::nullopt);
}
