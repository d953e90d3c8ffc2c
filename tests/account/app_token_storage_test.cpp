/*
 * Checks where the token manager keeps a session token when the app's storage is plugged in, and
 * how it takes over tokens from the plain preferences. The tests plant values directly in the
 * preferences, act through the manager, then look into both stores.
 */
#include "boardsdk/app_token_storage.h"
#include "boardsdk/token_manager.h"
#include "support/async_test.h"
#include "support/secure_store_fixture.h"

using namespace kestivo;
using kestivo::boardsdk::AppTokenStorage;
using kestivo::boardsdk::TokenManager;

namespace {

class AppTokenStorageTest : public test::AccountFixture {
protected:
    void SetUp() override
    {
        AccountFixture::SetUp();
        TokenManager::setStorage(std::make_shared<AppTokenStorage>());
    }
    void TearDown() override
    {
        // The storage is static and outlives the test, so it is cleared for whatever runs next.
        TokenManager::setStorage(nullptr);
        AccountFixture::TearDown();
    }
};

} // namespace

TEST_F(AppTokenStorageTest, APlainLegacyTokenMovesIntoTheSecureStore)
{
    store->setString(TokenManager::kStorageKey, QStringLiteral("legacy-token-1"));
    TokenManager tokens;
    EXPECT_EQ(test::await(tokens.getToken()), QStringLiteral("legacy-token-1"));
    EXPECT_EQ(secure->values.value(TokenManager::kStorageKey), QStringLiteral("legacy-token-1"));
    EXPECT_FALSE(store->getString(TokenManager::kStorageKey).has_value()) << "the plain copy is gone";
}

TEST_F(AppTokenStorageTest, AMaskedLegacyTokenIsReadWithTheBuildMask)
{
    const auto masked = TokenManager::maskLegacy(QStringLiteral("masked-token-2"));
    // Masking returns an optional, so the test stops here rather than read an empty one below.
    ASSERT_TRUE(masked.has_value());
    store->setString(TokenManager::kStorageKey, *masked);
    TokenManager tokens;
    EXPECT_EQ(test::await(tokens.getToken()), QStringLiteral("masked-token-2"));
}

TEST_F(AppTokenStorageTest, AFailedSecureWriteNeverLandsInThePreferences)
{
    secure->failWrites = true;
    TokenManager tokens;
    test::await(tokens.saveToken(QStringLiteral("fresh-token-3")));
    // Failing to save must leave the token in neither store: falling back to the preferences would
    // put it on disk in plain form.
    EXPECT_FALSE(store->getString(TokenManager::kStorageKey).has_value());
    EXPECT_FALSE(secure->values.contains(TokenManager::kStorageKey));
}
