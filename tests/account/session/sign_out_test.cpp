// Sign-out in its three modes, step by step, against the stand-in panel.

#include "account/config/board_log_capture.h"
#include "account/services/board_sdk_provider.h"
#include "boardsdk/board_sdk.h"
#include "common/localized_text_source.h"
#include "common/storage/profile_paths.h"
#include "session_notifier_fixture.h"
#include "support/async_test.h"

#include <QDir>
#include <QFile>

using namespace kestivo;
using namespace kestivo::account;
using kestivo::test::await;

namespace {

const QString kDeferred = QStringLiteral("deferred_account_cleanup_email");

class SignOutTest : public test::SessionNotifierFixture {
protected:
    void SetUp() override
    {
        SessionNotifierFixture::SetUp();
        setLocalizedTextSource({ [](const QString& key) { return key; }, [] { return QStringLiteral("en"); } });
        configurePanel();
        makeNotifier();
        ASSERT_TRUE(await(notifier->login(kEmail, kPassword)));
        ASSERT_TRUE(test::waitUntil([&] { return holds == 0; }));
        address = holders->get(subscriptionInfoProvider).state()->subscribeUrl;
        accountToken = storedToken();
        connected = true;
        profiles = { { QStringLiteral("sub1"), address },
                     { QStringLiteral("local"), QString() },
                     { QStringLiteral("sub2"), address + QStringLiteral("&b") } };
        for (const char* name : { "running_config.yaml", "cache.db" })
            writeFile(path(QString::fromLatin1(name)), "x");
        for (const QString& dir :
             { path("proxies"), path("cache"), ProfilePaths(home.path()).sharedProxyProvidersDir() }) {
            QDir().mkpath(dir);
            writeFile(dir + QStringLiteral("/p.yaml"), address.toUtf8());
        }
        calls.clear();
    }
    void TearDown() override
    {
        setLocalizedTextSource({});
        SessionNotifierFixture::TearDown();
    }
    bool coreFilesGone() const
    {
        for (const char* name : { "running_config.yaml", "cache.db", "proxies", "cache" })
            if (QFileInfo::exists(path(QString::fromLatin1(name))))
                return false;
        return !QFileInfo::exists(ProfilePaths(home.path()).sharedProxyProvidersDir());
    }
    bool coreFilesKept() const
    {
        return QFileInfo::exists(path("running_config.yaml")) && QFileInfo::exists(path("proxies"));
    }
    int indexOf(const char* call) const { return int(calls.indexOf(QString::fromLatin1(call))); }

    QString address;
    QString accountToken;
};

} // namespace

TEST_F(SignOutTest, ANormalSignOutLeavesNothingOfTheAccount)
{
    failingDeletes << QStringLiteral("sub1");
    store->setString(kDeferred, QStringLiteral("someone@else"));
    await(notifier->logout());

    const UserAuthState& s = notifier->state();
    EXPECT_FALSE(s.isAuthenticated);
    EXPECT_TRUE(s.isInitialized);
    EXPECT_EQ(s.errorMessage, std::nullopt);
    EXPECT_EQ(s.email, std::nullopt);
    EXPECT_EQ(holders->get(userInfoProvider).state(), std::nullopt);
    EXPECT_EQ(holders->get(subscriptionInfoProvider).state(), std::nullopt);

    // The connection stops first; one failed deletion does not stop the others.
    EXPECT_GE(indexOf("disconnect"), 0);
    EXPECT_LT(indexOf("disconnect"), indexOf("deleteProfile sub1"));
    EXPECT_LT(indexOf("deleteProfile sub1"), indexOf("resetLocalProfile local"));
    EXPECT_LT(indexOf("resetLocalProfile local"), indexOf("deleteProfile sub2"));
    for (const char* step : { "resetNodeChangeWatcher", "resetSubscriptionGuard", "cancelImport", "clearLatencyCache",
                              "clearNoticeUserState", "clearSubscribeUrlPool", "clearGroupsAndDelays",
                              "clearChainSelection", "savePreferences" })
        EXPECT_GE(indexOf(step), 0) << step;
    ASSERT_TRUE(test::waitUntil([&] { return calls.contains(QStringLiteral("ensureBootstrapCore")); }));
    EXPECT_TRUE(coreFilesGone());
    EXPECT_EQ(store->getString(kDeferred), std::nullopt);

    // Nothing stored anywhere still carries the token, the address or a record.
    const QByteArray stored = everythingStored();
    EXPECT_FALSE(stored.contains(accountToken.toUtf8()));
    EXPECT_FALSE(stored.contains(address.toUtf8()));
    for (const char* key : { "xboard_domain_user", "xboard_domain_subscription", "xboard_user_email", "xboard_token" })
        EXPECT_EQ(store->getString(QString::fromLatin1(key)), std::nullopt) << key;
}

TEST_F(SignOutTest, ACoreFileThatCannotGoIsWipedBeforeTheNextStart)
{
    QFile::remove(path("cache.db"));
    QDir().mkpath(path("cache.db/held"));
    test::BoardLogCapture log;
    await(notifier->logout());
    EXPECT_TRUE(log.anyContains(QStringLiteral("清理 cache.db 失败,留到内核下次启动前再删: ")));
    const QByteArray list = readFile(path(".pending_core_wipe"));
    EXPECT_EQ(list.count("cache.db"), 1);
    EXPECT_FALSE(QFileInfo::exists(path("running_config.yaml")));
    EXPECT_FALSE(QFileInfo::exists(path("proxies")));
    EXPECT_FALSE(notifier->state().isAuthenticated);
}

TEST_F(SignOutTest, AnExpiredTokenWithAKnownEmailEndsOnlyTheSession)
{
    await(notifier->handleTokenExpired());
    const UserAuthState& s = notifier->state();
    EXPECT_FALSE(s.isAuthenticated);
    EXPECT_EQ(s.errorMessage, QStringLiteral("loginCredExpired"));
    EXPECT_EQ(store->getString(kDeferred), kEmail);
    EXPECT_TRUE(connected);
    EXPECT_TRUE(coreFilesKept());
    for (const char* kept : { "disconnect", "deleteProfile sub1", "clearLatencyCache", "clearGroupsAndDelays",
                              "clearChainSelection", "ensureBootstrapCore" })
        EXPECT_LT(indexOf(kept), 0) << kept;
    for (const char* done : { "resetSubscriptionGuard", "cancelImport", "clearSubscribeUrlPool", "savePreferences" })
        EXPECT_GE(indexOf(done), 0) << done;
    EXPECT_TRUE(storedToken().isEmpty());
    EXPECT_EQ(holders->get(userInfoProvider).state(), std::nullopt);
    // The home's dialog explained this expiry before it signed out.
    EXPECT_FALSE(notifier->takeExpiryNotice());
}

// A second report of the same expiry (the home's dialog, closed by the
// route change the first one made) finds no session and cleans up nothing:
// with the e-mail already gone it would otherwise wipe the account's files.
TEST_F(SignOutTest, ASecondExpiryAfterTheSessionEndedCleansUpNothing)
{
    await(notifier->handleTokenExpired());
    ASSERT_FALSE(notifier->state().isAuthenticated);
    await(notifier->handleTokenExpired());
    EXPECT_TRUE(coreFilesKept());
    for (const char* kept : { "disconnect", "deleteProfile sub1", "clearLatencyCache", "clearGroupsAndDelays" })
        EXPECT_LT(indexOf(kept), 0) << kept;
    EXPECT_EQ(store->getString(kDeferred), kEmail);
}

TEST_F(SignOutTest, SigningInAgainAsTheSameAccountKeepsEverything)
{
    await(notifier->handleTokenExpired());
    // The same address in other letter case and with blanks.
    store->setString(kDeferred, QStringLiteral("  DEMO@Kestivo.test "));
    calls.clear();
    ASSERT_TRUE(await(notifier->login(kEmail, kPassword)));
    EXPECT_EQ(store->getString(kDeferred), std::nullopt);
    EXPECT_LT(indexOf("deleteProfile sub1"), 0);
    EXPECT_GE(indexOf("startSubscriptionGuard"), 0);
    EXPECT_TRUE(coreFilesKept());
}

TEST_F(SignOutTest, SigningInAsAnotherAccountCleansUpTheOldOneFirst)
{
    await(notifier->handleTokenExpired());
    calls.clear();
    ASSERT_TRUE(await(notifier->login(QStringLiteral("trial@kestivo.test"), QStringLiteral("trial-pass-2"))));
    EXPECT_GE(indexOf("deleteProfile sub1"), 0);
    EXPECT_GE(indexOf("disconnect"), 0);
    EXPECT_TRUE(coreFilesGone());
    // The new session stays.
    EXPECT_TRUE(notifier->state().isAuthenticated);
    EXPECT_EQ(notifier->state().email, QStringLiteral("trial@kestivo.test"));
    EXPECT_FALSE(storedToken().isEmpty());
    EXPECT_NE(storedToken(), accountToken);
    EXPECT_EQ(store->getString(kDeferred), std::nullopt);
}

TEST_F(SignOutTest, WithoutAPanelClientOnlyTheLocalDataGoes)
{
    boardsdk::BoardSDK::instance().dispose();
    test::BoardLogCapture log;
    await(notifier->logout());
    EXPECT_TRUE(log.anyContains(QStringLiteral("logout: SDK 未初始化,跳过服务端登出,只清本地")));
    EXPECT_TRUE(storedToken().isEmpty());
    EXPECT_FALSE(notifier->state().isAuthenticated);
    EXPECT_TRUE(coreFilesGone());
}

TEST_F(SignOutTest, APanelRefusingTheTokenWhileSignedInEndsTheSession)
{
    stubPath(QStringLiteral("/user/info"), 401, Json { { "message", "Unauthenticated." } });
    await(notifier->refreshUserInfo());
    ASSERT_TRUE(test::waitUntil([&] { return !notifier->state().isAuthenticated; }));
    EXPECT_EQ(notifier->state().errorMessage, QStringLiteral("loginCredExpired"));
    // The e-mail was known: only the session ended.
    EXPECT_EQ(store->getString(QStringLiteral("deferred_account_cleanup_email")), kEmail);
    EXPECT_LT(indexOf("disconnect"), 0);
    // Nobody told the user yet: the sign-in page does, once.
    EXPECT_TRUE(notifier->takeExpiryNotice());
    EXPECT_FALSE(notifier->takeExpiryNotice());
}

TEST_F(SignOutTest, AMailLinkSignInIsTheAccountItsCodeSignsIn)
{
    await(notifier->handleTokenExpired());
    auto& sdk = *await(BoardSdkProvider::instance().read());
    await(sdk.sendLoginMailLink(kEmail));
    const QString code = QString::fromStdString(
        control(QStringLiteral("/_sim/mailbox?email=") + kEmail).value("link_code", std::string()));
    ASSERT_FALSE(code.isEmpty());
    calls.clear();
    // Another address typed in the sheet; the code is the expired account's own.
    ASSERT_TRUE(await(notifier->loginWithMailVerify(QStringLiteral("trial@kestivo.test"), code)));
    EXPECT_EQ(notifier->state().email, kEmail);
    EXPECT_EQ(await(storageService->getUserEmail()).data(), kEmail);
    // So the account came back: nothing of it was cleaned up.
    EXPECT_LT(indexOf("deleteProfile sub1"), 0);
    EXPECT_TRUE(coreFilesKept());
    EXPECT_EQ(store->getString(kDeferred), std::nullopt);
}
