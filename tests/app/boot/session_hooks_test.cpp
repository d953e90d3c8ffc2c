// The session as the application view sees it: the hooks over the view's
// holders and the routes that follow a sign-out.

#include "account/session/board_user_auth_provider.h"
#include "account/storage/board_storage_service.h"
#include "account/storage/shared_prefs_storage.h"
#include "app/boot/session_hooks.h"
#include "common/holder_container.h"
#include "common/storage/key_value_store.h"
#include "desktop/desktop_env_fixture.h"
#include "state/application_hooks.h"
#include "support/async_test.h"
#include "ui/router.h"

#include <gtest/gtest.h>

namespace kestivo::test {

namespace {

class SessionHooksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A new file in the private directory, so each test starts with an empty store.
        store = KeyValueStore::open(env.path("prefs.json"));
        account::AccountStorageProviders::overrideStorage(std::make_shared<account::SharedPrefsStorage>(store));
    }
    void TearDown() override
    {
        // Members are destroyed in reverse order, holders before installed. Clearing here takes
        // the hooks away while the holders they work on still exist.
        installed.clear();
        account::AccountStorageProviders::resetForTests();
    }

    ScopedDesktopEnv env;
    HookRegistrations installed;
    std::shared_ptr<KeyValueStore> store;
    HolderContainer holders;
};

} // namespace

TEST_F(SessionHooksTest, WithoutAStoredTokenTheSessionStaysSignedOut)
{
    installed = installSessionHooks(holders, false);
    // A reference to the shared hooks, not a copy, so the last check sees them emptied once the
    // registrations are cleared.
    const ApplicationHooks& hooks = applicationHooks();
    ASSERT_TRUE(hooks.isSignedIn && hooks.quickAuth && hooks.warmUpPanel);
    EXPECT_FALSE(hooks.isSignedIn());
    // With nothing in the store, quickAuth has no token to sign in with, and the state must stay
    // as it was.
    await(hooks.quickAuth());
    EXPECT_FALSE(hooks.isSignedIn());

    // The hooks go with their registrations.
    installed.clear();
    EXPECT_FALSE(hooks.isSignedIn || hooks.quickAuth || hooks.warmUpPanel);
}

TEST_F(SessionHooksTest, AStoredTokenOpensTheHomeAndSignOutReturnsToLogin)
{
    // The flag alone tells the session that a token was found; the test writes none to the store.
    installed = installSessionHooks(holders, true);
    EXPECT_TRUE(applicationHooks().isSignedIn());

    Router router(nullptr);
    // Set before start(), so that the router opens the shell and not the login page.
    router.setSignedIn(true);
    router.start();
    // Held in a variable so that it lasts beyond the logout below, where the router must move to
    // /login without being told by the test.
    const auto follow = routeFollowsSession(holders, router);
    EXPECT_EQ(router.stackLocations(Router::kOuter), QStringList { QStringLiteral("shell") });

    await(holders.get(account::boardUserAuthProvider).logout());
    EXPECT_FALSE(applicationHooks().isSignedIn());
    EXPECT_EQ(router.location(), QStringLiteral("/login"));
}

} // namespace kestivo::test
