// Direct-dead marks, the proxy URL forms and the token store's legacy and
// failure paths.

#include "boardsdk/direct_reachability.h"
#include "boardsdk/fallback_proxy.h"
#include "boardsdk/http_config.h"
#include "boardsdk/token_manager.h"
#include "common/build_values.h"
#include "sdk_fixture.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

using namespace kestivo;
using namespace kestivo::boardsdk;
using kestivo::test::await;

namespace {

class Marks : public ::testing::Test {
protected:
    void SetUp() override
    {
        DirectReachability::reset();
        DirectReachability::now = [this] { return clock; };
    }
    void TearDown() override
    {
        DirectReachability::reset();
        DirectReachability::now = [] { return QDateTime::currentDateTime(); };
    }
    QDateTime clock = QDateTime::currentDateTime();
};

TEST_F(Marks, DurationsGrowUntilCleared)
{
    using std::chrono::seconds;
    const std::vector<seconds> expected { seconds(300), seconds(600), seconds(1200), seconds(1800), seconds(1800) };
    for (const auto& duration : expected)
        EXPECT_EQ(DirectReachability::markDirectDead(" Panel.Example:443 "), duration);
    EXPECT_TRUE(DirectReachability::isMarked("panel.example:443"));
    EXPECT_TRUE(DirectReachability::clear("panel.example:443"));
    EXPECT_EQ(DirectReachability::markDirectDead("panel.example:443"), seconds(300));
}

TEST_F(Marks, OneGetProbesAnExpiredMarkPer90Seconds)
{
    DirectReachability::markDirectDead("h");
    EXPECT_TRUE(DirectReachability::preferFallback("h"));
    clock = clock.addSecs(301);
    EXPECT_TRUE(DirectReachability::preferFallback("h", false)) << "a POST never probes";
    EXPECT_FALSE(DirectReachability::preferFallback("h")) << "this GET probes the direct path";
    clock = clock.addSecs(89);
    EXPECT_TRUE(DirectReachability::preferFallback("h"));
    clock = clock.addSecs(2);
    EXPECT_FALSE(DirectReachability::preferFallback("h"));
}

TEST_F(Marks, SnapshotRestoreIsCappedAndTolerant)
{
    int notified = 0;
    DirectReachability::onChanged = [&](const Json&) { ++notified; };
    const qint64 now = clock.toMSecsSinceEpoch();
    DirectReachability::restore(Json { { "later", { { "until", now + 3600000 }, { "streak", 0 } } },
                                       { "text", { { "until", "soon" } } },
                                       { "past", { { "until", now - 1 } } } });
    EXPECT_EQ(notified, 0);
    const Json snapshot = DirectReachability::snapshot();
    EXPECT_EQ(snapshot.size(), 1u);
    EXPECT_EQ(snapshot["later"]["until"], now + 300000);
    EXPECT_EQ(snapshot["later"]["streak"], 1);
    DirectReachability::restore(Json("not a map"));
    DirectReachability::markDirectDead("x");
    EXPECT_EQ(notified, 1);
    DirectReachability::onChanged = nullptr;
}

TEST(ProxyUrl, FormsAndDisplay)
{
    const auto v6 = parseProxyConfig("socks5://us%3Aer:p%40ss@[2001:db8::1]:7891");
    EXPECT_EQ(v6.host, "2001:db8::1");
    EXPECT_EQ(v6.port, "7891");
    EXPECT_EQ(v6.username, "us:er");
    EXPECT_EQ(v6.password, "p@ss");
    const auto named = parseProxyConfig("  SOCKS5H://onlyuser@proxy.example ");
    EXPECT_EQ(named.host, "proxy.example");
    EXPECT_EQ(named.port, "1080");
    EXPECT_FALSE(named.username);
    EXPECT_FALSE(named.password);
    EXPECT_EQ(proxyAddressForDisplay("socks5://u:secret@[::1]:1"), "[::1]:1");
    HttpConfig config;
    config.proxyUrl = "http://u:secret@127.0.0.1:8080";
    EXPECT_FALSE(config.toString().contains("secret"));
    EXPECT_TRUE(config.toString().contains("127.0.0.1:8080"));
}

class TokenStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        storage = std::make_shared<test::MemoryTokenStorage>();
        TokenManager::setStorage(storage);
        BuildValues::instance().set("LEGACY_OBF_MASK_HEX", "00112233445566778899aabbccddeeff");
    }
    void TearDown() override { TokenManager::setStorage(nullptr); }
    std::shared_ptr<test::MemoryTokenStorage> storage;
};

TEST_F(TokenStore, LegacyPreferenceValuesAreRead)
{
    storage->preferences.insert(TokenManager::kStorageKey, "plain-token");
    TokenManager plain;
    EXPECT_EQ(await(plain.getToken()), "plain-token");
    EXPECT_EQ(storage->secure.value(TokenManager::kStorageKey), "plain-token") << "moved into secure storage";
    EXPECT_FALSE(storage->preferences.contains(TokenManager::kStorageKey));
    EXPECT_EQ(plain.state(), AuthState::authenticated);

    storage->secure.clear();
    storage->preferences.insert(TokenManager::kStorageKey, *TokenManager::maskLegacy("令牌-obf"));
    TokenManager masked;
    EXPECT_EQ(await(masked.getToken()), "令牌-obf");
    storage->preferences.insert(TokenManager::kStorageKey, "obf:!!notbase64");
    TokenManager broken;
    EXPECT_FALSE(await(broken.getToken()));
}

TEST_F(TokenStore, FailedKeyringWriteKeepsTheTokenInMemoryOnly)
{
    storage->failWrites = true;
    TokenManager tokens;
    await(tokens.saveToken("fresh"));
    EXPECT_EQ(await(tokens.getToken()), "fresh");
    EXPECT_TRUE(storage->preferences.isEmpty()) << "never written in plain text";
    EXPECT_TRUE(storage->secure.isEmpty());

    // A cached token outlives deletePersistedToken until clearToken.
    storage->failWrites = false;
    await(tokens.saveToken("stored"));
    await(TokenManager::deletePersistedToken());
    EXPECT_EQ(await(tokens.getToken()), "stored");
    await(tokens.clearToken());
    EXPECT_FALSE(await(tokens.getToken()));
}

} // namespace
