#include "app_session_fixture.h"

#include "account/providers/session_holders.h"
#include "account/services/oss_mode_manager.h"
#include "account/session/board_user_auth_provider.h"
#include "boardsdk/server_clock.h"
#include "support/async_test.h"

namespace kestivo::test {

using namespace account;

void AppSessionFixture::SetUp()
{
    SessionNotifierFixture::SetUp();
    configurePanel(QStringLiteral("xboard"));
    app = std::make_unique<AppStateLayer>();
    // The session as the application makes it: through its holder.
    AccountStorageProviders::overrideStorage(prefs);
    setBoardUserAuthSetup({ std::make_shared<OssModeManager>(
        storageService, nullptr, [this] { return session->services().clearSubscribeUrlPool(); }) });
    session = &appHolders().get(boardUserProvider);
    fillRecordingServices(session->services());
    ASSERT_TRUE(await(session->login(kEmail, kPassword)));
    ASSERT_TRUE(appHolders().get(subscriptionInfoProvider).state());
}

void AppSessionFixture::TearDown()
{
    app.reset();
    setBoardUserAuthSetup({});
    AccountStorageProviders::resetForTests();
    SessionNotifierFixture::TearDown();
}

void AppSessionFixture::panelChanges(Json change)
{
    change["email"] = kEmail.toStdString();
    control(QStringLiteral("/_sim/account"), change);
    await(session->refreshSubscriptionInfo(false, false));
}

qint64 AppSessionFixture::serverNow()
{
    return boardsdk::ServerClock::now().toSecsSinceEpoch();
}

} // namespace kestivo::test
