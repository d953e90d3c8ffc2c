// The configuration-source mode: start-up, decisions against the stand-in
// routing backend, and a switch that rolls back.

#include "../config/oss_fixture.h"
#include "account/config/board_config.h"
#include "account/config/config_file_loader.h"
#include "account/services/board_sdk_provider.h"
#include "account/services/oss_mode_manager.h"
#include "account/services/user_agent_config.h"
#include "account/storage/shared_prefs_storage.h"
#include "common/board_decrypt_helper.h"
#include "common/build_values.h"
#include "common/security/url_obfuscation.h"
#include "support/async_test.h"
#include "support/qt_printers.h"
#include "support/secure_store_fixture.h"

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;
using namespace std::chrono_literals;

namespace {

const QString kDefaultKey = QStringLiteral("Default-Key_0123456789abcdefghij");
const QString kModeOneKey = QStringLiteral("MODE1KEY0123456789ABCDEFGHIJK");
const QString kOssUrlKey = QStringLiteral("oss-url-key-18chrs");
const QString kApiKey = QStringLiteral("backend-key");

class OssModeTest : public test::AccountFixture {
protected:
    void SetUp() override
    {
        test::AccountFixture::SetUp();
        auto& values = BuildValues::instance();
        values.set("XOR_KEY", kDefaultKey);
        values.set(OssModeManager::kModeOneKey, kModeOneKey);
        values.set("OSS_URL_KEY", kOssUrlKey);
        values.set("BUILTIN_OSS_URLS", "[]");
        values.set(SupabaseService::kApiKey, kApiKey);
        values.set(SupabaseService::kUserIdKey, QString(64, u'u'));
        SupabaseService::resetForTests();
        SupabaseService::proxyUrlResolver = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        await(DataProtection::instance().load());
        storage = std::make_shared<BoardStorageService>(std::make_shared<SharedPrefsStorage>(store));
        manager = std::make_unique<OssModeManager>(storage, nullptr, [this]() -> QCoro::Task<> {
            ++poolClears;
            co_return;
        });
        manager->clock = [this] { return now; };
        OssModeManager::currentMode = 0;
        BoardConfig::reset();
    }
    void TearDown() override
    {
        test::spin(50ms);
        manager.reset();
        BoardSdkProvider::instance().invalidate();
        boardsdk::BoardSDK::instance().dispose();
        BoardConfig::reset();
        OssModeManager::activateModeSideEffects(0);
        OssModeManager::currentMode = 0;
        OssModeManager::lookupLimit = 8s;
        for (const char* key : { "BUILTIN_OSS_URLS", "OSS_URL_1", SupabaseService::kUrlKey })
            BuildValues::instance().set(key, {});
        SupabaseService::resetForTests();
        test::AccountFixture::TearDown();
    }
    static void builtInList(const QStringList& urls)
    {
        QStringList entries;
        for (const auto& url : urls)
            entries << "\"" + QString::fromLatin1(xorWithKey(url.toUtf8(), kOssUrlKey.toUtf8()).toBase64()) + "\"";
        BuildValues::instance().set("BUILTIN_OSS_URLS", "[" + entries.join(',') + "]");
    }

    std::shared_ptr<BoardStorageService> storage;
    std::unique_ptr<OssModeManager> manager;
    qint64 now = 1'000'000;
    int poolClears = 0;
};

TEST_F(OssModeTest, StartUpAppliesTheStoredModeOnlyWithABuiltInList)
{
    store->setInt(OssModeManager::kModeKey, 1);
    ConfigSettings settings = ConfigSettings::fallback();
    settings.remoteConfig.sources << RemoteSourceConfig { "own", "https://own.example/c.json", {}, {}, {} };
    ConfigSettings applied = await(OssModeManager::applyPersistedModeAtStartup(settings));
    EXPECT_EQ(OssModeManager::currentMode, 0);
    EXPECT_EQ(applied.remoteConfig.sources.size(), 1);
    EXPECT_EQ(BoardDecryptHelper::activeKey(), kDefaultKey);

    builtInList({ "https://one.example/a.json", "https://two.example/b.json" });
    applied = await(OssModeManager::applyPersistedModeAtStartup(settings));
    EXPECT_EQ(OssModeManager::currentMode, 1);
    ASSERT_EQ(applied.remoteConfig.sources.size(), 2);
    EXPECT_EQ(applied.remoteConfig.sources[1].name, "cfg2_2");
    EXPECT_EQ(applied.remoteConfig.sources[1].url, "https://two.example/b.json");
    EXPECT_EQ(applied.remoteConfig.sources[1].key, kModeOneKey);
    EXPECT_EQ(BoardDecryptHelper::activeKey(), kModeOneKey);
    EXPECT_EQ(UserAgentConfig::override(), QString("zuvi"));
}

TEST_F(OssModeTest, SignInDecisionsAndTheirMemory)
{
    test::OssStandIn backend({ "--routing-backend", "--rpc-key", kApiKey, "--rpc-dual", "--rpc-record",
                               SupabaseService::hashEmail("one@example.com") + "=1" });
    BuildValues::instance().set(SupabaseService::kUrlKey, backend.url());

    const auto known = await(manager->resolveModeForEmail("one@example.com"));
    EXPECT_EQ(known.mode, 1);
    EXPECT_EQ(known.reason, OssModeReason::userRecord);
    // Remembered for 60 s whatever the case and spaces, even when the backend goes.
    BuildValues::instance().set(SupabaseService::kUrlKey,
                                QStringLiteral("http://127.0.0.1:%1").arg(test::closedPort()));
    now += 59'000;
    EXPECT_EQ(await(manager->resolveModeForEmail("  ONE@example.com ")).reason, OssModeReason::userRecord);
    now += 2'000;
    // Unreachable: the stored mode (0) and nothing remembered.
    EXPECT_EQ(await(manager->resolveModeForEmail("one@example.com")).reason, OssModeReason::defaultFallback);
    await(storage->setOssMode(1));
    EXPECT_EQ(await(manager->resolveModeForEmail("one@example.com")).reason, OssModeReason::cachedFallback);

    BuildValues::instance().set(SupabaseService::kUrlKey, backend.url());
    // No record: mode 0 at sign-in even with the dual flag on; 1 at registration.
    const auto fresh = await(manager->resolveModeForEmail("new@example.com"));
    EXPECT_EQ(fresh.mode, 0);
    EXPECT_EQ(fresh.reason, OssModeReason::noRecordDefault);
    EXPECT_EQ(await(storage->getCachedDualToggle()), true);
    EXPECT_EQ(await(manager->resolveModeForRegistration("other@example.com")), 1);

    // A prefetch warms the memory; text without a full address does nothing.
    manager->prefetchForEmail("one@");
    manager->prefetchForEmail("no-at-sign");
    manager->prefetchForEmail(" one@example.com ");
    test::spin(200ms);
    BuildValues::instance().set(SupabaseService::kUrlKey,
                                QStringLiteral("http://127.0.0.1:%1").arg(test::closedPort()));
    EXPECT_EQ(await(manager->resolveModeForEmail("one@example.com")).reason, OssModeReason::userRecord);
    BuildValues::instance().set(SupabaseService::kUrlKey, backend.url());

    // A pending record for one address supplies its mode and is sent again.
    await(storage->setPendingOssSync("pending@example.com", 1));
    const auto pending = await(manager->resolveModeForEmail("Pending@example.com"));
    EXPECT_EQ(pending.reason, OssModeReason::pendingSync);
    EXPECT_EQ(pending.mode, 1);
    EXPECT_EQ(await(manager->resolveModeForEmail("else@example.com")).reason, OssModeReason::noRecordDefault);
    ASSERT_TRUE(test::waitUntil([&] { return !store->containsKey("xboard_pending_oss_sync"); }));
    EXPECT_EQ(await(SupabaseService::queryUserBuiltin("pending@example.com")).mode, 1);
}

TEST_F(OssModeTest, RegistrationDecisionsAreKeptTenMinutes)
{
    test::OssStandIn backend({ "--routing-backend", "--rpc-key", kApiKey });
    BuildValues::instance().set(SupabaseService::kUrlKey, backend.url());
    EXPECT_EQ(await(manager->resolveModeForRegistration("r@example.com")), 0);
    // The backend records mode 1 for the address meanwhile.
    await(SupabaseService::syncUser("r@example.com", 1));
    now += 600'000;
    EXPECT_EQ(await(manager->resolveModeForRegistration("R@example.com")), 0);
    now += 1;
    EXPECT_EQ(await(manager->resolveModeForRegistration("r@example.com")), 1);

    // At most 64 fresh decisions: a 65th address evicts the oldest.
    for (int i = 0; i < 64; ++i) {
        now += 1;
        await(manager->resolveModeForRegistration(QStringLiteral("n%1@example.com").arg(i)));
    }
    await(SupabaseService::syncUser("n0@example.com", 1));
    await(SupabaseService::syncUser("n1@example.com", 1));
    EXPECT_EQ(await(manager->resolveModeForRegistration("n1@example.com")), 0); // still remembered
    now += 1;
    await(manager->resolveModeForRegistration("n64@example.com"));
    EXPECT_EQ(await(manager->resolveModeForRegistration("n0@example.com")), 1); // evicted, asked again

    // Unreachable: 0 only while the cached dual flag says off.
    BuildValues::instance().set(SupabaseService::kUrlKey,
                                QStringLiteral("http://127.0.0.1:%1").arg(test::closedPort()));
    await(storage->setCachedDualToggle(true));
    EXPECT_EQ(await(manager->resolveModeForRegistration("x@example.com")), std::nullopt);
    await(storage->setCachedDualToggle(false));
    EXPECT_EQ(await(manager->resolveModeForRegistration("y@example.com")), 0);

    // Recording fails: a pending record keeps the mode.
    await(manager->syncUserAfterRegister("z@example.com", 1));
    const auto pending = await(storage->getPendingOssSync());
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->email, "z@example.com");
    EXPECT_EQ(pending->mode, 1);
}

TEST_F(OssModeTest, ASwitchToAModeWithoutPanelsRollsBack)
{
    test::OssStandIn oss;
    oss.setCustom(Json {
        { "panelType", "v2board" },
        { "panels",
          { { "v2board", Json::array({ { { "url", oss.url().toStdString() }, { "description", "p" } } }) } } } });
    BuildValues::instance().set("OSS_URL_1", oss.document("custom"));
    // Mode 1's source serves a document that lists no panel.
    test::OssStandIn modeOne;
    modeOne.setCustom(Json { { "panelType", "v2board" },
                             { "panels", { { "v2board", Json::array() } } },
                             { "contact", { { "website", "https://w.example" } } } });
    builtInList({ modeOne.document("custom") });
    // Mode 0 running with a client.
    ConfigSettings settings = await(ConfigFileLoader::loadFromFile());
    await(BoardConfig::initialize(await(OssModeManager::applyPersistedModeAtStartup(settings))));
    await(BoardConfig::refresh());
    ASSERT_TRUE(await(BoardSdkProvider::instance().read())->isInitialized());

    try {
        await(manager->switchTo(1));
        ADD_FAILURE() << "switched to a mode without panels";
    } catch (const std::exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), "init failed: no panels");
    }
    EXPECT_EQ(OssModeManager::currentMode, 0);
    EXPECT_EQ(BoardDecryptHelper::activeKey(), kDefaultKey);
    EXPECT_EQ(UserAgentConfig::override(), std::nullopt);
    EXPECT_EQ(BoardConfig::allPanelUrls(), QStringList { oss.url() });
    EXPECT_TRUE(boardsdk::BoardSDK::instance().isInitialized());
    EXPECT_EQ(boardsdk::BoardSDK::instance().currentBaseUrl(), oss.url());
    EXPECT_EQ(store->getInt(OssModeManager::kModeKey).value_or(0), 0);
    // The subscription address pool is emptied on the way back as well.
    EXPECT_EQ(poolClears, 1);

    // The mode in force only stores it again.
    await(manager->switchTo(0));
    EXPECT_EQ(store->getInt(OssModeManager::kModeKey), 0);
    EXPECT_EQ(poolClears, 1);
}

} // namespace
