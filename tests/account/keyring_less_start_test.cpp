// A desktop without a keyring (no session bus at all) is an ordinary one:
// the start takes its keys from their files and the token from the
// preferences, as it always did, and nothing on the way unwinds.

#include "boardsdk/app_token_storage.h"
#include "boardsdk/token_manager.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/raised_exceptions.h"
#include "support/secure_store_fixture.h"

#include <stdexcept>

using namespace kestivo;
using kestivo::boardsdk::TokenManager;
using kestivo::test::await;

namespace {

class KeyringLessStart : public test::AccountFixture {
protected:
    void SetUp() override
    {
        // A bus that is not there fails at once, as on a desktop without one.
        m_bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath(QStringLiteral("no-bus")).toUtf8());
        AccountFixture::SetUp();
        SecureStorage::setInstance(std::make_shared<KeychainSecureStorage>(QStringLiteral("KestivoTest")));
        TokenManager::setStorage(std::make_shared<boardsdk::AppTokenStorage>());
    }
    void TearDown() override
    {
        TokenManager::setStorage(nullptr);
        SecureStorage::setInstance(secure);
        AccountFixture::TearDown();
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus);
    }

private:
    QByteArray m_bus;
};

} // namespace

TEST_F(KeyringLessStart, KeysAndTokenComeFromTheirFilesWithoutUnwinding)
{
    const auto masked = TokenManager::maskLegacy(QStringLiteral("masked-token"));
    ASSERT_TRUE(masked);
    store->setString(TokenManager::kStorageKey, *masked);
    test::LogCapture log;
    const test::RaisedExceptions raised;

    auto& keychain = SecureStorage::instance();
    const SecureStoreRead read = await(keychain.read(TokenManager::kStorageKey));
    EXPECT_EQ(read.status, SecureStoreAnswer::Status::unavailable) << read.error.toStdString();
    EXPECT_FALSE(read.value);
    EXPECT_EQ(await(keychain.write(QStringLiteral("probe"), QStringLiteral("value"))).status,
              SecureStoreAnswer::Status::unavailable);

    const QByteArray key = await(ProfileKey::get());
    EXPECT_EQ(key.size(), 16);
    EXPECT_EQ(log.count(QStringLiteral("[profile_key] key source: new key in the key file")), 1);
    const QByteArray sealed = await(DataProtection::instance().protectAsync("remembered"));
    EXPECT_EQ(await(DataProtection::instance().unprotectAsync(sealed)), QByteArray("remembered"));
    TokenManager tokens;
    EXPECT_EQ(await(tokens.getToken()), QStringLiteral("masked-token"));

    // The next start reads the same key back from its file.
    ProfileKey::resetForTests();
    DataProtection::instance().resetForTests();
    EXPECT_EQ(await(ProfileKey::get()), key);
    EXPECT_EQ(log.count(QStringLiteral("[profile_key] key source: key file")), 1);
    EXPECT_EQ(raised.count(), 0);

    // A throw caught at once, or a stored one rethrown, is seen.
    try {
        throw std::runtime_error("seen");
    } catch (const std::exception&) { }
    try {
        std::rethrow_exception(std::make_exception_ptr(std::runtime_error("seen again")));
    } catch (const std::exception&) { }
    EXPECT_EQ(raised.count(), 2);
}
